// Running code that must end with a vx::Stop, and checking what stop it was.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "common/stop.hpp"

namespace vxtest {

// What a stop must be; a field left unset is not checked. Written with designated initializers,
// e.g. {.code = 110023, .text_contains = {"generation 2"}}; the default member initializers keep
// -Wmissing-field-initializers quiet about the fields left out.
struct StopWanted {
  std::optional<vx::StopKind> kind = std::nullopt;
  std::optional<std::int64_t> code = std::nullopt;
  std::vector<std::string> text_contains = {};  // pieces its text must hold, each anywhere
};

inline const char* stop_kind_name(vx::StopKind kind) {
  switch (kind) {
    case vx::StopKind::Code:
      return "Code";
    case vx::StopKind::Error:
      return "Error";
    case vx::StopKind::Plain:
      return "Plain";
    case vx::StopKind::Success:
      return "Success";
    case vx::StopKind::Busy:
      return "Busy";
  }
  return "(not a StopKind)";
}

// A stop as a failure message shows it.
inline std::string describe_stop(const vx::Stop& s) {
  return std::string("kind ") + stop_kind_name(s.kind()) + ", code " + std::to_string(s.code()) + ", text \"" +
         s.text() + "\"";
}

// Runs `body`, which must end with a vx::Stop of the wanted kind and code whose text holds every
// wanted piece, and returns that stop for the checks a test makes beyond these. A mismatch fails
// the test at the caller's line and shows the stop; a body that returns normally or throws
// anything else fails it too, saying so, and gives an empty error stop (code 0, no text) back so
// that the test can go on to its other checks.
template <class Body>
vx::Stop expect_stop(Body&& body, const StopWanted& want = {},
                     const std::source_location where = std::source_location::current()) {
  const auto fail = [&](const std::string& message) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << message;
  };
  std::string instead = "nothing was thrown";
  try {
    std::forward<Body>(body)();
  } catch (const vx::Stop& s) {
    if (want.kind && s.kind() != *want.kind)
      fail(std::string("expected a stop of kind ") + stop_kind_name(*want.kind) + ", but got: " + describe_stop(s));
    if (want.code && s.code() != *want.code)
      fail("expected stop code " + std::to_string(*want.code) + ", but got: " + describe_stop(s));
    for (const auto& piece : want.text_contains) {
      if (s.text().find(piece) == std::string::npos)
        fail("expected the stop's text to contain \"" + piece + "\", but got: " + describe_stop(s));
    }
    return s;
  } catch (const std::exception& e) {
    instead = std::string("a std::exception was thrown: ") + e.what();
  } catch (...) {
    instead = "something that is not a std::exception was thrown";
  }
  fail("expected a vx::Stop, but " + instead);
  return vx::Stop(vx::StopKind::Error, 0, "");
}

}  // namespace vxtest
