// The stops of the programs, with their causes: a table in each folder of the sources lists the
// stops its code raises, and a test holds each table against its code both ways (every stop the
// code raises has an entry, every entry is raised) and every stop of the input against a run that
// stops on it before the seed with every file as it was.
//
// A stop is caused by what the user gave (a setting, or a file the settings name), by what the run
// simulated or computed, by a file a program of the system wrote that is missing or damaged, by the
// system (a read, a write, memory, a process refused), by a program the run started that failed,
// or by a fault of the program itself. A stop of the input comes before the seed, every file of the
// folder as it was: the user mends the input and runs the same seed again. The others may come
// later; a stop of the simulation says why it cannot come sooner.
//
// A numbered stop is known by its code. A plain stop ("ERROR: ..." without a code, or the plain
// lines of a step that fails) has none, and is known by the place that raises it: its source file
// and a piece of the words its message is made of (`says`), or, for a message made elsewhere, the
// expression that passes it on. Words are what a reader of the code and of the screen both see, and
// they stay put when lines move around them: an entry follows its stop through any change that
// keeps what it says, and a stop that says something new is a new entry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace vx {

enum class StopCause {
  Input,       // a setting or a file the settings name: raised before the seed
  Simulation,  // what the run simulated or computed: may come once it has been
  Folder,      // a file a program of the system wrote, missing or damaged (a run continued or merged)
  System,      // the system refused a read, a write, memory or a process
  Child,       // a program the run started failed, or left its results incomplete
  Program,     // a fault of the program itself, which no input reaches
};

// The causes by short names, for the tables of the program folders.
namespace stop_causes {
inline constexpr StopCause kInput = StopCause::Input;
inline constexpr StopCause kSimulation = StopCause::Simulation;
inline constexpr StopCause kFolder = StopCause::Folder;
inline constexpr StopCause kSystem = StopCause::System;
inline constexpr StopCause kChild = StopCause::Child;
inline constexpr StopCause kProgram = StopCause::Program;
}  // namespace stop_causes

// A place that raises a plain stop: the source file (from the top of the sources) and a piece of
// one of the texts its message is made of, or the whole expression of a message made elsewhere;
// `calls`, the number of places in the file that say it.
struct StopSite {
  std::string_view file;
  std::string_view says;
  int calls = 1;
};

struct StopEntry {
  std::int64_t code;                       // the stop code; 0 for a plain stop, which has none
  StopCause cause;
  std::string_view what;                   // what the stop is about, one entry's alone
  std::string_view late = {};              // for a stop of the simulation: why it cannot come before the seed
  std::initializer_list<StopSite> sites = {};  // a plain stop's places
};

// The stops raised by the code shared by the programs, in common/.
std::span<const StopEntry> common_stops();

}  // namespace vx
