#pragma once
// What every entry of the app sets up before its window: the names the
// settings and the keyring go by, and German texts when the system names
// no language.

namespace quillbank {

void anwendungEinrichten();

}  // namespace quillbank
