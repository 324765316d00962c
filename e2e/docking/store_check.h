#pragma once
// The handheld database's own check, made from the stored formats alone (no
// code of the database): the message store's frames from end to end, the
// primary index naming each live record once, each sorted index holding
// every live entry once in its order, and the Today index made of whole
// records. Run on a copy of the handheld's folder.

#include <string>
#include <vector>

namespace docking {

// The problems found in the database files of the host folder, none when
// the set is whole.
std::vector<std::string> CheckStoreFiles(const std::string& folder);

}  // namespace docking
