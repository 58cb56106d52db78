/*
 * Builds the fixed banner and the closing screen text and passes them line by line to the output
 * routines. The closing repeats the banner, then adds the processor time, which is split up
 * separately and returned as a string.
 */
#include "quenrathp/screen.hpp"

#include <cmath>

#include "common/stop.hpp"
#include "common/textin.hpp"
#include "common/textout.hpp"

namespace vx::quenrathp {

void print_banner() {
  const std::string stars = std::string(30, ' ') + std::string(22, '*') + std::string(25, ' ');
  const std::string side = std::string(30, ' ') + "*" + std::string(20, ' ') + "*" + std::string(25, ' ');
  // The two pads of 6 and the 8 letters of the name fill the 20 columns between the stars; a name
  // of another length needs other pads.
  const std::string name = std::string(30, ' ') + "*" + std::string(6, ' ') + "Quenrath" +
                           std::string(6, ' ') + "*" + std::string(25, ' ');
  say("");
  say(stars);
  say(side);
  say(name);
  say(side);
  say(stars);
  say(std::string(78, ' '));
  say("    Software For Calculating Polygenic Effects, Fixed Effects and Snp Effects ");
  say("");
  say("");
}

std::string elapsed_line(float t) {
  // Hours, minutes and seconds are derived in single precision, as the time query returns it.
  const float m = t / 60.0f;
  const int hours = static_cast<int>(m / 60.0f);
  // The casts drop fractions: 7384.25 s is 123.07 minutes, so 2 hours, 123 whole minutes and 3
  // left over.
  const int whole_minutes = static_cast<int>(m);
  const int minutes = whole_minutes - 60 * hours;
  // Takes off all whole minutes, hours included: 7384.25 - 60 * 123 = 4.25.
  const float seconds = t - 60.0f * static_cast<float>(whole_minutes);
  std::string s;
  fmt::put_a(s, "Time Elapsed", 107);
  fmt::put_a(s, "Hours", 7);
  fmt::put_i(s, hours, 3);
  fmt::put_a(s, "Minutes", 9);
  fmt::put_i(s, minutes, 3);
  fmt::put_a(s, "Seconds", 9);
  fmt::put_f(s, seconds, 6, 2);
  return s;
}

void print_closing(float cpu_seconds) {
  print_banner();
  say(std::string(34, ' ') + "No Liability");
  say("");
  say("\t\t\t  \t Analysis Finished" + std::string(12, ' ') + "\t\t" + std::string(7, ' '));
  say_exact(elapsed_line(cpu_seconds));
}

}  // namespace vx::quenrathp
