#pragma once
// What writers killed half way leave, taken away at the start once the
// single-instance guards are held, before anything reads or writes there.
//
// Every file the panel saves is written under a temporary name and renamed
// into place (bytefile::AtomicFile, the archive core), and a transfer writes
// its archive the same way; a kill -9 or a file-size limit leaves that
// temporary file, which nothing refers to. Nothing runs an install chain at
// the start either, so a package's transfer archives left in its folder
// under "/packages" are of no use to anyone.
namespace leftovers {

// Removes, under rootPath, by the names' bytes and never through a link:
// - the temporary files at the root's top and in "/zelvo", "/zelvo/data",
//   "/zelvo/json", "/zelvo/brenvalitor" and each "/packages/<softname>";
// - the catalogue's download buffer "/zelvo/json/temp.json", the
//   placeholders' scratch file "/temp1.txt" and the auto-installer's archive
//   "/zelvo/brenvalitor/brenvalitor.zip";
// - each package's "<softname>.zip", "<softname>.tar.gz" and "info.zip",
//   and then its folder under "/packages" when nothing is left in it;
// - where an inner "<softname>.tar.gz" stood (its extraction may have been
//   cut), the temporary files anywhere below the folder its description
//   extracts into, when that is a folder below the root.
// What a cut first install unpacked stays: it is in no record, and the next
// install of that package takes it over.
void removeAtStart();

} // namespace leftovers
