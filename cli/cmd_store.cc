// qv store ...: the mail store of the profile on the console — the folder
// tree, the messages of a folder, a message's source, adding .eml files,
// compaction, deletion and a check of every store file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/store_folder.h"
#include "ftn/core/dupe_key.h"
#include "host/client/mime_message.h"
#include "host/client/store.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/profile.h"

namespace qv::cli {
namespace {

using client::Folder;
using client::FolderInfo;
using client::Store;

// The store directory of the profile.
std::string StoreDirectory() { return ProfileStoreDir(); }

// Opens the profile's store with ftn::StoredDupeKey; on failure the reason is printed through Fail
// and false is returned, so callers only need to return 1.
bool OpenStore(std::unique_ptr<Store>* store) {
  std::string error;
  if (Failed(Store::Open(StoreDirectory(), ftn::StoredDupeKey, store, &error))) {
    Fail(error);
    return false;
  }
  return true;
}

// Resolves spec to a folder id with FindStoreFolder (with create set, the missing folders of the
// path are made, as StoreAdd asks), then opens that folder. False after the reason was printed.
bool OpenFolderArg(Store* store, const std::string& spec, bool create, std::unique_ptr<Folder>* f) {
  uint32_t id = 0;
  std::string error;
  if (Failed(FindStoreFolder(store, spec, &id, &error, create))) {
    Fail(error);
    return false;
  }
  HRESULT hr = store->openFolder(id, f);
  // E_ACCESSDENIED from openFolder gets its own message, because the folder is held by another
  // program; any other failure gets the general one.
  if (hr == E_ACCESSDENIED) Fail("folder '" + Printable(spec) + "' is in use by another program");
  else if (Failed(hr)) Fail("cannot open folder '" + Printable(spec) + "'");
  return Succeeded(hr);
}

// Turns a stored time into "YYYY-MM-DD HH:MM:SS" in UTC, 19 characters, which the 32-byte buffer
// holds and which matches the 19-wide Date column of StoreList.
std::string FormatFileTime(int64_t ft) {
  time_t t = static_cast<time_t>(UnixFromFileTime(ft));
  tm parts{};
  // gmtime_r, so the date is UTC and not local time, as the help of 'store list' says.
  gmtime_r(&t, &parts);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &parts);
  return b;
}

// ---------------------------------------------------------------------------

int StoreFolders(const std::vector<std::string>& args);
int StoreList(const std::vector<std::string>& args);
int StoreShow(const std::vector<std::string>& args);
int StoreAdd(const std::vector<std::string>& args);
int StoreCompact(const std::vector<std::string>& args);
int StoreDelete(const std::vector<std::string>& args);
int StoreCheck(const std::vector<std::string>& args);

// QV_STORE_LOCATION and QV_FOLDER_ARG are plain string literals, so they join the help texts by
// adjacent-literal concatenation.
#define QV_STORE_LOCATION                                                     \
  "The store is the directory Store in the profile ($QUORVALE_HOME, default\n" \
  "~/.quorvale); a new store is made there when it is missing.\n"
#define QV_FOLDER_ARG                                                           \
  "FOLDER is a path of folder names from Local Folders, such as\n"              \
  "'$$FTN$$/SU.GENERAL' or 'Inbox', or a name that only one folder has.\n"

// Each help text is a single literal; the Exit status lines must agree with what the run function
// returns.
const Command kFolders = {
    "store folders", "print the folder tree of the store with message counts",
    "Usage: qv store folders\n\n"
    "Prints every folder, indented under its parent, with its id and the\n"
    "number of its messages.\n\n" QV_STORE_LOCATION
    "\nExit status: 0 done, 1 the store cannot be opened, 2 usage error.\n",
    StoreFolders};

const Command kList = {
    "store list", "list the messages of a folder",
    "Usage: qv store list FOLDER\n\n"
    "Prints one line per message: id, flags (hex), sent date (UTC), From and\n"
    "Subject (decoded).\n\n" QV_FOLDER_ARG QV_STORE_LOCATION
    "\nExit status: 0 done, 1 no such folder or store, 2 usage error.\n",
    StoreList};

const Command kShow = {
    "store show", "print a stored message's source",
    "Usage: qv store show FOLDER ID\n\n"
    "Writes the message's Internet text exactly as stored.\n\n" QV_FOLDER_ARG QV_STORE_LOCATION
    "\nExit status: 0 done, 1 no such folder or message, or a damaged one,\n"
    "2 usage error.\n",
    StoreShow};

const Command kAdd = {
    "store add", "save message files into a folder",
    "Usage: qv store add FOLDER FILE.eml...\n\n"
    "Saves each file (an Internet message) into FOLDER, making the folders of\n"
    "its path under Local Folders when they are missing. The messages are\n"
    "synced to the disk once, at the end. Prints the id of each.\n\n" QV_FOLDER_ARG
        QV_STORE_LOCATION
    "\nExit status: 0 all saved, 1 a file could not be read or saved (nothing\n"
    "after it is saved), 2 usage error.\n",
    StoreAdd};

const Command kCompact = {
    "store compact", "rewrite a folder's file without deleted messages",
    "Usage: qv store compact FOLDER\n\n"
    "Rewrites the folder's message file into a new file without the deleted\n"
    "messages and renames it over the old one; damaged records are left out\n"
    "and their bytes appended to the file's name + \".damaged\".\n\n" QV_FOLDER_ARG
        QV_STORE_LOCATION "\nExit status: 0 done, 1 failed, 2 usage error.\n",
    StoreCompact};

const Command kDelete = {
    "store delete", "delete messages of a folder",
    "Usage: qv store delete [--permanent] FOLDER ID...\n\n"
    "Moves the messages to \"Deleted Items\" (from Deleted Items itself, and\n"
    "with --permanent, they are deleted at once).\n\n" QV_FOLDER_ARG QV_STORE_LOCATION
    "\nExit status: 0 all deleted, 1 some id was unknown or deleting failed,\n"
    "2 usage error.\n",
    StoreDelete};

const Command kCheck = {
    "store check", "read every store file through and report damage; --repair mends it",
    "Usage: qv store check [--repair]\n\n"
    "Reads the folder list and every folder's file with their checksums and\n"
    "prints what is damaged: records skipped, torn tails (cut off at the next\n"
    "write), missing files, folders whose parent record is damaged, and\n"
    "message files that no folder names, with their message counts. Without\n"
    "--repair it changes nothing, not even a missing store.\n\n"
    "--repair first mends what it can without copying a message: folders\n"
    "that lost their parent and message files that no folder names are put\n"
    "under the folder \"Recovered\" of Local Folders (a file that holds no\n"
    "message is removed), a folder list with damaged records is written anew\n"
    "(the old one kept as Folders.dbx.bak); then it checks again. Damaged\n"
    "records inside a folder's file stay ('qv store compact' moves them to\n"
    "a \".damaged\" file beside it).\n\n" QV_STORE_LOCATION
    "\nExit status: 0 everything is sound (after the repair), 1 something was\n"
    "reported or the store cannot be read or repaired, 2 usage error.\n",
    StoreCheck};

// Prints the folder and then its subtree depth first. A folder whose info cannot be read is left
// out together with everything under it; one that cannot be opened still prints, with "?" as its
// count.
void PrintTree(Store* store, uint32_t id, int depth) {
  FolderInfo f;
  if (Failed(store->folderInfo(id, &f))) return;
  std::unique_ptr<Folder> folder;
  std::string count = "?";
  if (Succeeded(store->openFolder(id, &folder))) {
    uint32_t n = 0;
    folder->count(&n);
    count = std::to_string(n);
  }
  // Two spaces of indent per level: depth 2 gives four spaces before the name.
  std::string label = std::string(static_cast<size_t>(depth) * 2, ' ') + Printable(f.name);
  // The label is padded to 40 columns but never cut, so a longer one pushes the id and count to
  // the right.
  std::printf("%-40s %6u %8s\n", label.c_str(), id, count.c_str());
  std::vector<FolderInfo> subs;
  store->subfolders(id, &subs);
  for (const auto& s : subs) PrintTree(store, s.id, depth + 1);
}

int StoreFolders(const std::vector<std::string>& args) {
  if (!args.empty()) return Usage(kFolders, "no arguments expected");
  std::unique_ptr<Store> store;
  if (!OpenStore(&store)) return 1;
  std::printf("%-40s %6s %8s\n", "Folder", "Id", "Messages");
  // The tree starts at the Local Folders root at depth 0.
  PrintTree(store.get(), client::kLocalFoldersId, 0);
  return 0;
}

int StoreList(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(kList, "one FOLDER expected");
  std::unique_ptr<Store> store;
  std::unique_ptr<Folder> folder;
  // Short-circuit: the folder is looked up only once the store is open; folder is declared after
  // store, so it is destroyed first.
  if (!OpenStore(&store) || !OpenFolderArg(store.get(), args[0], false, &folder)) return 1;
  std::vector<client::MessageInfo> rows;
  folder->rows(&rows);
  std::printf("%8s  %-8s  %-19s  %-24s  %s\n", "Id", "Flags", "Date", "From", "Subject");
  for (const auto& r : rows) {
    // "?" and "(damaged)" stay when the message cannot be opened; a header that cannot be read
    // becomes empty instead.
    std::string from = "?", subject = "(damaged)";
    ComPtr<client::MimeMessage> m;
    if (Succeeded(folder->openMessage(r.id, &m))) {
      if (Failed(m->GetHeader("From", &from, client::TextForm::kUtf8))) from.clear();
      if (Failed(m->GetHeader("Subject", &subject, client::TextForm::kUtf8))) subject.clear();
    }
    // Flags print as eight hex digits and From is padded to 24 columns; both header and subject go
    // through Printable.
    std::printf("%8u  %08X  %s  %-24s  %s\n", r.id, r.flags, FormatFileTime(r.sent).c_str(),
                Printable(from).c_str(), Printable(subject).c_str());
  }
  return 0;
}

int StoreShow(const std::vector<std::string>& args) {
  uint32_t id = 0;
  // A wrong argument count and an id that does not parse give the same usage message.
  if (args.size() != 2 || !ParseMessageId(args[1], &id)) return Usage(kShow, "FOLDER and a message ID expected");
  std::unique_ptr<Store> store;
  std::unique_ptr<Folder> folder;
  if (!OpenStore(&store) || !OpenFolderArg(store.get(), args[0], false, &folder)) return 1;
  std::string source;
  if (Failed(folder->readMessage(id, &source)))
    return Fail("message " + args[1] + " is not in the folder or is damaged");
  // fwrite rather than printf, so NUL bytes and a missing final newline come out exactly as
  // stored.
  std::fwrite(source.data(), 1, source.size(), stdout);
  return 0;
}

int StoreAdd(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage(kAdd, "FOLDER and at least one message file expected");
  std::unique_ptr<Store> store;
  std::unique_ptr<Folder> folder;
  if (!OpenStore(&store) || !OpenFolderArg(store.get(), args[0], true, &folder)) return 1;
  // Pairs of file name and new id; they are printed only after sync succeeded.
  std::vector<std::pair<std::string, uint32_t>> saved;
  int rc = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string text;
    if (Failed(ReadWholeFile(args[i], &text))) {
      rc = Fail("cannot read '" + args[i] + "'");
      // The first file that cannot be read or saved stops the loop, so the files after it are not
      // tried.
      break;
    }
    uint32_t id = 0;
    if (Failed(folder->saveMessage(std::string_view(text), client::kMsgDownloaded, &id))) {
      rc = Fail("cannot save '" + args[i] + "'");
      break;
    }
    saved.emplace_back(args[i], id);
  }
  // sync runs even after a break, so the messages saved before the failing file reach the disk;
  // when sync fails nothing is printed and the answer is 1.
  if (Failed(folder->sync())) return Fail("cannot write the folder's file; nothing was saved");
  for (const auto& [file, id] : saved) std::printf("%u\t%s\n", id, file.c_str());
  // 1 when a file failed, even though the files before it were saved and printed.
  return rc;
}

int StoreCompact(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage(kCompact, "one FOLDER expected");
  std::unique_ptr<Store> store;
  std::unique_ptr<Folder> folder;
  if (!OpenStore(&store) || !OpenFolderArg(store.get(), args[0], false, &folder)) return 1;
  // The size of the damaged file before and after tells whether this compaction added records to
  // it. Example: missing before and present after, or 500 bytes growing to 800, prints the note;
  // 500 before and 500 after prints nothing.
  struct stat before {};
  bool had = ::stat(folder->damagedPath().c_str(), &before) == 0;
  // A failed compaction returns before the second stat, so no note is printed.
  if (Failed(folder->compact())) return Fail("compaction failed; the folder is as it was");
  struct stat after {};
  if (::stat(folder->damagedPath().c_str(), &after) == 0 && (!had || after.st_size > before.st_size))
    std::printf("Damaged records were left out and kept in '%s'.\n", folder->damagedPath().c_str());
  return 0;
}

// --permanent may stand anywhere among the arguments; the others keep their order, and the first
// of them is FOLDER.
int StoreDelete(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  uint32_t flags = 0;
  for (const auto& a : args) {
    // Both flags together skip Deleted Items and the prompt; a repeated --permanent changes
    // nothing.
    if (a == "--permanent") flags = client::kDeleteNoTrashCan | client::kDeleteNoPrompt;
    else rest.push_back(a);
  }
  std::vector<uint32_t> ids;
  // The ids are parsed before the count is checked, so a bad id is reported even when FOLDER alone
  // is given with it.
  for (size_t i = 1; i < rest.size(); ++i) {
    uint32_t id;
    if (!ParseMessageId(rest[i], &id)) return Usage(kDelete, "'" + rest[i] + "' is not a message id");
    ids.push_back(id);
  }
  // With fewer than two arguments the loop above did not run, so ids is empty here.
  if (rest.size() < 2) return Usage(kDelete, "FOLDER and at least one message ID expected");
  std::unique_ptr<Store> store;
  std::unique_ptr<Folder> folder;
  if (!OpenStore(&store) || !OpenFolderArg(store.get(), rest[0], false, &folder)) return 1;
  HRESULT hr = folder->deleteMessages(ids, flags);
  if (Failed(hr)) return Fail("deleting failed; nothing was deleted");
  // S_FALSE means some ids were not in the folder while the others were deleted; it is still exit
  // status 1.
  if (hr == S_FALSE) return Fail("some ids were not in the folder; the others are deleted");
  return 0;
}

// With --repair the store is opened (and made when missing) and repaired first, each repair line
// printed; then Store::Check reads the directory directly, so a plain check leaves even a missing
// store missing.
int StoreCheck(const std::vector<std::string>& args) {
  // --repair must be the only argument; anything else is a usage error.
  bool repair = args.size() == 1 && args[0] == "--repair";
  if (!args.empty() && !repair) return Usage(kCheck, "only --repair expected");
  std::string dir = StoreDirectory();
  if (repair) {
    std::unique_ptr<Store> store;
    if (!OpenStore(&store)) return 1;
    std::vector<std::string> done;
    HRESULT hr = store->repair(&done);
    for (const auto& line : done) std::printf("repaired: %s\n", Printable(line).c_str());
    // A failed repair returns before the check, so no second report is printed.
    if (Failed(hr)) return Fail("the repair of the store in '" + dir + "' failed");
  }
  std::vector<std::string> report;
  HRESULT hr = Store::Check(dir, &report);
  for (const auto& line : report) std::printf("%s\n", Printable(line).c_str());
  if (Failed(hr)) return Fail("cannot check the store in '" + dir + "'");
  // S_OK with no store directory means there was nothing to check; it still answers 0.
  if (hr == S_OK && !PathExists(dir)) std::printf("There is no store in '%s' yet.\n", dir.c_str());
  else if (hr == S_OK) std::printf("The store in '%s' is sound.\n", dir.c_str());
  // Any success other than S_OK (damage was reported) answers 1.
  return hr == S_OK ? 0 : 1;
}

}  // namespace

// Registration at static initialisation; Commands sorts the table by name, so the order of these
// lines does not matter.
QV_COMMAND(kFolders.name, kFolders.summary, kFolders.help, kFolders.run);
QV_COMMAND(kList.name, kList.summary, kList.help, kList.run);
QV_COMMAND(kShow.name, kShow.summary, kShow.help, kShow.run);
QV_COMMAND(kAdd.name, kAdd.summary, kAdd.help, kAdd.run);
QV_COMMAND(kCompact.name, kCompact.summary, kCompact.help, kCompact.run);
QV_COMMAND(kDelete.name, kDelete.summary, kDelete.help, kDelete.run);
QV_COMMAND(kCheck.name, kCheck.summary, kCheck.help, kCheck.run);

}  // namespace qv::cli
