// lumetra-render --journal FOLDER --follow --text [--timestamps] -: the text of
// what a running window prints, written to standard output as it reaches the
// journal's files.
//
// The journal's writer puts what was appended into the open segment about four
// times a second (Journal.h), so a line shows here within about half a second
// of being printed. The folder is listed again at every look (about ten times a
// second while nothing new comes, at once while something does): new segments
// are read on, and a segment dropped before it was read is said on standard
// error (its lines are lost) and passed over. Sheets are parted by a form feed
// as in --text --all (TSheetMarks, printout/Records.h). Memory stays bounded: a
// block and the read-ahead window of one file, and at most about 64 KiB of text
// before it is written.
#pragma once

#include <filesystem>
#include <string>

namespace lumetra::tool {

// Follows the journal in `folder` (as the user named it: `name`) from its end
// until SIGINT or SIGTERM, then writes what the files hold by then and returns 0.
// Throws std::runtime_error when there is no journal there, when the folder goes
// away (after writing what was read) or when standard output fails.
int FollowJournal(const std::filesystem::path& folder, const std::string& name, bool timestamps);

} // namespace lumetra::tool
