/*
 * Checks the exact text that the diagnostics helpers and `codigo_de_salida` leave on stderr. Each
 * capture sits in its own scope, so it reads only the lines of its own case.
 */
#include "orbelin-ui/bucle/diagnostico.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "orbelin-hal/testing/captura.hpp"
#include "orbelin-ui/bucle/bucle.hpp"

namespace orbelin::ui {
namespace {

using hal::testing::CapturaStderr;

TEST(TimingHito, WrittenOnlyWhileTheVariableIsSet) {
  ::unsetenv("ORBELIN_TIMING");
  {
    CapturaStderr cap;
    timing_hito("run:entrada");
    EXPECT_EQ(cap.texto(), "");
  }
  ::setenv("ORBELIN_TIMING", "", 1);  // empty counts, and it is looked up on every call
  {
    CapturaStderr cap;
    timing_hito("run:entrada");
    // Thirteen digits with no leading zero: true of millisecond counts from 2001 to 2286, so
    // seconds or microseconds would fail.
    EXPECT_TRUE(std::regex_match(
        cap.texto(), std::regex("\\[orbelin-timing\\] run:entrada epoch_ms=[1-9][0-9]{12}\n")))
        << cap.texto();
  }
  ::unsetenv("ORBELIN_TIMING");
}

TEST(AvisoError, OneLineAsItIs) {
  CapturaStderr cap;
  aviso_error("render error: x");
  EXPECT_EQ(cap.texto(), "render error: x\n");
}

TEST(CodigoDeSalida, ZeroOrThreeWithTheLine) {
  {
    // The success case must write nothing as well as return 0.
    CapturaStderr cap;
    EXPECT_EQ(codigo_de_salida({}), 0);
    EXPECT_EQ(cap.texto(), "");
  }
  CapturaStderr cap;
  EXPECT_EQ(codigo_de_salida(std::unexpected(std::string("X11 murió"))), 3);
  EXPECT_EQ(cap.texto(), "orbelin-ui · el event loop terminó con error: X11 murió\n");
}

}  // namespace
}  // namespace orbelin::ui
