/*
 * Feeds malformed script text to the scenario fuzz entry point; the test passes if every case
 * returns without crashing. The cases include an empty file, a lead byte cut off mid-cell, begin
 * commands with no end, a 5000-character cell, stray quotes and a repeated label.
 */
#include <gtest/gtest.h>

#include "engine/scenario/tests/fuzz/fuzz_targets.h"
#include "engine/scenario/tests/scenario_test_env.h"

namespace scenario_test {
namespace {

class ScriptRobustnessTest : public ScenarioTest {};

// Hostile script files and cells: none may crash, hang or read out of bounds.
TEST_F(ScriptRobustnessTest, HostileScriptsAreCheckedWithoutHarm) {
  const std::string lead(1, '\x83');  // a lead byte with no trail
  // The second-to-last case uses the pointer-and-length constructor, so its leading NUL byte stays
  // in the string instead of ending the literal.
  const std::string cases[] = {
      "",
      "%line%,%seq%\r\n1,@A\r\n",
      "%line%,%seq%,%text%,%effect%\r\n1,@A,,\r\n2,,x" + lead + ",<a b=" + lead + "\r\n",
      "%line%,%seq%\r\n1,@A\r\n\xe2\x86\x93,$menu_begin\r\n\xe2\x86\x93,\"$menu_item 1\"\r\n",
      "%line%,%seq%\r\n1,$menu_begin\r\n2,$jump_begin\r\n3,\"$macro a,b,c,d,e,f,g,h,i,j,k,l,m\"\r\n",
      "%line%,%seq%,%text%\r\n1,@A,<!" + std::string(5000, 'x') + "\r\n2,\"$go \\\",\r\n3,$cmp 1\r\n",
      "%line%,%seq%,%st0_name%,%st0_face%,%st0_pos%,%bg%,%music%\r\n1,@A,,,,,\r\n2,,\",,,\",\",\",\",,,\",\",,,,\",\",,,\"\r\n",
      "%line%,%seq%\r\n1,*sub\r\n1,*sub\r\n",
      std::string("\x00\xff\x81,\r\n\"", 6),
      "%seq%,%line%\r\n$true_begin,1\r\n$false_end,\xe2\x86\x93\r\n$true,1\r\n",
  };
  // Each case goes in as raw bytes plus an explicit size, so embedded NUL bytes reach the parser
  // too.
  for (const std::string& c : cases) {
    ScenarioFuzzScript(reinterpret_cast<const uint8_t*>(c.data()), c.size());
  }
  TakeBoxes();
}

}  // namespace
}  // namespace scenario_test
