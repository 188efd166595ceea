/*
 * Has fontTools rewrite the name records of an installed font, then reads the saved copy back.
 */
#include "support/renamed_font.h"

#include <cstdlib>

#include "platform/ipc/byte_buffer.h"

namespace kavor::testing {

std::string renamedFont(const std::filesystem::path& folder, const std::string& family) {
  const std::filesystem::path out = folder / (family + ".ttf");
  // Name ID 6, the PostScript name, may not hold spaces: the family "Test Font" gives "TestFont"
  // there and stays whole in IDs 1, 4 and 16.
  const std::string command =
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f=TTFont(sys.argv[1]); "
      "[r.__setattr__('string', sys.argv[3]) for r in f['name'].names if r.nameID in (1,4,16)]; "
      "[r.__setattr__('string', sys.argv[3].replace(' ', '')) for r in f['name'].names if r.nameID == 6]; "
      "f.save(sys.argv[2])\" /usr/share/fonts/truetype/noto/NotoSansMongolian-Regular.ttf '" +
      out.string() + "' '" + family + "'";
  if (std::system(command.c_str()) != 0) return {};
  return readFile(out).value_or("");
}

}  // namespace kavor::testing
