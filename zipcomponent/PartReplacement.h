#pragma once

#include <string>
#include <vector>

namespace zipcomponent {

// The journal of a split archive's parts being put in place: ".NAME.parts".
std::string PartJournalPath(const std::string& archivePath);

// Puts finished, flushed parts (temporary files beside the archive, in part
// order) in place of the archive and its old parts. The journal is written
// first, so that whoever finds it completes the replacement: the new parts
// are renamed newest first and the last part, under the archive's own name,
// last; old parts beyond the new count go after it. 0 or an errno.
int ReplaceParts(const std::string& archivePath, const std::vector<std::string>& temps);

// Completes a replacement a run began and did not finish; readers and
// writers call it before they look at the archive. 0 or an errno.
int CompletePartReplacement(const std::string& archivePath);

}  // namespace zipcomponent
