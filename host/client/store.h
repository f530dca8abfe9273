// The mail client's store: a directory of folders and the messages in them.
//
// Folders form a tree under Local Folders (id 1). A new store holds Local
// Folders with Inbox, Outbox, Sent Items, Deleted Items and Drafts under it.
// Each folder keeps its messages in one message file; the folder list file
// records every folder's true name, parent, flags and file name. Layout and
// crash behaviour: store_format.h and record_file.h.
//
// Messages are stored as the bytes of their Internet text; MimeMessage
// objects are saved and opened through their source (store_message.cc).
//
// Several processes may open one store. Changes take a per-file writer lock;
// every operation first catches up with what other writers committed. A
// Store must outlive the Folder objects opened from it. Neither class may be
// used by two threads at once; open one object per thread instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/client/record_file.h"
#include "platform/com.h"
#include "platform/status.h"

namespace qv::client {

// Folder identifiers of a new store.
constexpr uint32_t kLocalFoldersId = 1;

// Special folder kinds.
enum SpecialFolder : uint32_t {
  kSpecialNone = 0,
  kSpecialInbox = 1,
  kSpecialOutbox = 2,
  kSpecialSentItems = 3,
  kSpecialDeletedItems = 4,
  kSpecialDrafts = 5,
};

// Folder flags that the store itself sets.
constexpr uint32_t kFolderAllowSubfolders = 0x20;
constexpr uint32_t kFolderLocal = 0x100000;

// Message flags with a name.
constexpr uint32_t kMsgDownloaded = 0x1;
constexpr uint32_t kMsgDeleted = 0x2;
constexpr uint32_t kMsgEditable = 0x8;
constexpr uint32_t kMsgFlagged = 0x20;
constexpr uint32_t kMsgStriked = 0x40;
constexpr uint32_t kMsgRead = 0x80;
constexpr uint32_t kMsgDownloadLater = 0x100;
constexpr uint32_t kMsgNews = 0x800;
constexpr uint32_t kMsgSigned = 0x1000;
constexpr uint32_t kMsgEncrypted = 0x2000;
constexpr uint32_t kMsgHasAttachment = 0x4000;
constexpr uint32_t kMsgVoice = 0x8000;
constexpr uint32_t kMsgOutgoing = 0x10000;
constexpr uint32_t kMsgIncoming = 0x20000;
constexpr uint32_t kMsgReplied = 0x80000;
constexpr uint32_t kMsgForwarded = 0x100000;
constexpr uint32_t kMsgWatched = 0x400000;
constexpr uint32_t kMsgIgnored = 0x800000;
constexpr uint32_t kMsgHidden = 0x2000000;

// Flags of deleteMessages: without kDeleteNoTrashCan the messages move to
// "Deleted Items" (from "Deleted Items" itself they go at once).
constexpr uint32_t kDeleteNoTrashCan = 0x1;
constexpr uint32_t kDeleteNoPrompt = 0x4;

struct FolderInfo {
  uint32_t id = 0;
  uint32_t parent = 0;  // 0 for Local Folders
  uint32_t flags = 0;
  uint32_t special = kSpecialNone;
  std::string name;      // the true name, as given
  std::string fileName;  // the message file's name inside the store directory
};

// One row of a folder: what the index knows without reading the message.
struct MessageInfo {
  uint32_t id = 0;
  uint32_t flags = 0;
  int64_t sent = 0;      // file time: the Date header, else the received time
  int64_t received = 0;  // file time of saving
  uint32_t dupeKey = 0;  // the store's DupeKeyFunction of the message, 0 without one
  uint32_t size = 0;     // bytes of the message text
};

class Store;
class MimeMessage;

// Asked between messages by long folder operations; true stops them.
using CancelCheck = std::function<bool()>;

// Rows or folder records taken when the set was opened, fetched one at a
// time: next() answers S_OK with the next one, S_FALSE when none is left.
template <typename T>
class RecordSet {
 public:
  RecordSet() = default;
  explicit RecordSet(std::vector<T> items) : items_(std::move(items)) {}
  HRESULT next(T* out) {
    if (!out) return E_POINTER;
    if (pos_ >= items_.size()) return S_FALSE;
    *out = items_[pos_++];
    return S_OK;
  }
  size_t size() const { return items_.size(); }

 private:
  std::vector<T> items_;
  size_t pos_ = 0;
};

// An open folder. Reading needs no lock; saving is grouped: saveMessage()
// adds to a group that sync() writes and syncs at once, and only a synced
// message counts as saved. Other changes are synced before they return.
class Folder {
 public:
  ~Folder();  // syncs a group still open
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  uint32_t id() const { return id_; }

  // Adds a message (its Internet text, any bytes) to the current group;
  // *id receives its new id. The sent date is read from its Date header.
  HRESULT saveMessage(std::string_view source, uint32_t flags, uint32_t* id);
  // The same with the dates given (file times); used when moving messages.
  HRESULT saveMessageAs(std::string_view source, uint32_t flags, int64_t sent, int64_t received,
                        uint32_t* id);
  // Saves a MIME message (its whole source) into the current group → *id.
  HRESULT saveMessage(MimeMessage* message, uint32_t flags, uint32_t* id);
  // Opens a stored message as a new MIME message, its "att:sent-time" and
  // "att:received-time" set from the row. E_FAIL as readMessage.
  HRESULT openMessage(uint32_t id, ComPtr<MimeMessage>* out);
  // Writes the group and syncs it to the disk; releases the writer lock.
  HRESULT sync();

  // Number of messages.
  HRESULT count(uint32_t* n);
  // The rows of every message, in store order (ascending id).
  HRESULT rows(std::vector<MessageInfo>* out);
  // The same as a row set fetched one at a time.
  HRESULT openRowset(RecordSet<MessageInfo>* out);
  // The row of one message; E_FAIL when there is none with that id.
  HRESULT row(uint32_t id, MessageInfo* out);
  // The dupe keys of every message, in store order.
  HRESULT dupeKeys(std::vector<uint32_t>* out);
  // The message text as stored; E_FAIL for an unknown id or a damaged record.
  HRESULT readMessage(uint32_t id, std::string* source);

  // Deletes messages: flags 0 moves them to "Deleted Items", flags with
  // kDeleteNoTrashCan (such as 5) deletes them at once. S_FALSE when some ids
  // were unknown (the others are deleted). Moving takes the writer lock of
  // "Deleted Items": a group still open on that folder in this process must
  // be synced first.
  // While messages are moved, `cancelled` (may be empty) is asked before
  // each; when it answers true, the messages moved so far are deleted here
  // and the others stay where they are: S_FALSE. No message is ever lost or
  // left in neither folder. Deleting at once is a single record and is not
  // asked.
  HRESULT deleteMessages(const std::vector<uint32_t>& ids, uint32_t flags,
                         const CancelCheck& cancelled = {});
  // Sets a message's flags.
  HRESULT setFlags(uint32_t id, uint32_t flags);
  // Rewrites the message file without deleted messages and old flag records
  // (a temporary file renamed over the old one). Damaged records are left
  // out; their bytes are appended to damagedPath() (synced before the
  // rename), so that compaction never destroys what might be salvaged.
  // Bodies are streamed in pieces: memory does not grow with the folder's
  // size beyond its index. `cancelled` (may be empty) is asked before each
  // message; when it answers true the temporary file is removed and the
  // folder stays as it was: S_FALSE.
  HRESULT compact(const CancelCheck& cancelled = {});

  // Damage met while reading this folder's file.
  std::vector<Damage> damage() const { return file_->damage(); }
  const std::string& path() const { return file_->path(); }
  // Where compaction keeps the damaged records it leaves out:
  // "<message file>.damaged" (not a store file name).
  std::string damagedPath() const { return path() + ".damaged"; }

 private:
  friend class Store;
  class Index;
  Folder(Store* store, uint32_t id, const std::string& path, const std::string& lockPath);
  HRESULT openFile();
  // Appends the bytes of the file's pieces (offset, length) to damagedPath().
  HRESULT keepDamaged(const std::vector<std::pair<uint64_t, uint64_t>>& pieces);

  Store* store_;
  uint32_t id_;
  std::unique_ptr<Index> index_;
  std::unique_ptr<RecordFile> file_;
};

// The duplicate key of a message (its Internet text): what the store keeps
// beside each message it saves (MessageRow::dupeKey, Folder::dupeKeys); 0
// for none. The rule belongs to whoever files the mail; the store only
// keeps the figure, so keys already in a file stay as they were computed.
using DupeKeyFunction = uint32_t (*)(std::string_view message);

class Store {
 public:
  // Opens the store in `dir`, creating the directory and a new store when
  // missing. Messages saved through it are keyed by `dupeKey` (null: every
  // key is 0). E_FAIL when the directory or the folder list cannot be read
  // or made; then *error (when given) is the line for the user: "cannot
  // open the store in 'DIR': REASON" ("not a directory", "access denied", ...).
  static HRESULT Open(const std::string& dir, DupeKeyFunction dupeKey,
                      std::unique_ptr<Store>* out, std::string* error = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& directory() const { return dir_; }

  // Creates a folder under `parent` → *id. When the parent already has a
  // folder of exactly that name, answers S_FALSE with its id. E_FAIL for an
  // unknown parent or an empty name.
  HRESULT createFolder(uint32_t parent, std::string_view name, uint32_t flags, uint32_t* id);
  // The direct subfolders of `parent`, in id order.
  HRESULT subfolders(uint32_t parent, std::vector<FolderInfo>* out);
  // The same as records fetched one at a time.
  HRESULT enumSubfolders(uint32_t parent, RecordSet<FolderInfo>* out);
  // One folder's record; E_FAIL when there is none.
  HRESULT folderInfo(uint32_t id, FolderInfo* out);
  // The subfolder of `parent` named exactly `name`; S_FALSE when none.
  HRESULT findFolder(uint32_t parent, std::string_view name, uint32_t* id);
  // The folder of a special kind (first found); S_FALSE when none.
  HRESULT specialFolder(uint32_t kind, uint32_t* id);
  // Opens a folder. A message file that is missing is made anew (empty).
  // E_ACCESSDENIED when another process holds the file exclusively;
  // E_NOT_STORE_FILE when the file is damaged (not a message file).
  HRESULT openFolder(uint32_t id, std::unique_ptr<Folder>* out);
  // Gives a folder whose file is damaged a new, empty message file, so that
  // it can take messages again. The damaged file stays as it is, named by
  // no folder: check lists it and repair attaches it under "Recovered".
  // `damagedFile` is the file name the caller found damaged; when the
  // folder names another file by now (another process renewed it), nothing
  // changes: S_FALSE. *newFile (may be null) receives the folder's file name.
  HRESULT renewFolderFile(uint32_t id, const std::string& damagedFile, std::string* newFile);
  // Deletes a folder with its subfolders and their messages. Local Folders
  // cannot be deleted.
  HRESULT deleteFolder(uint32_t id);
  // Every folder (in id order).
  HRESULT allFolders(std::vector<FolderInfo>* out);
  // The file names of every folder's message file.
  HRESULT fileNames(std::vector<std::string>* out);

  // Reads every store file of the store in `dir` through, bodies included,
  // and appends one line per problem to *report: damaged records skipped,
  // torn tails (what the next writer cuts off), missing or foreign files,
  // folders whose parent record is gone, and message files that no folder
  // names (found by their signature) with their message counts. Only reads:
  // it makes no directory, file or folder. S_OK when all is sound (also when
  // there is no store yet), S_FALSE when something was reported, E_FAIL
  // when `dir` is not a directory (a line says so).
  static HRESULT Check(const std::string& dir, std::vector<std::string>* report);
  // The same for this store.
  HRESULT check(std::vector<std::string>* report);
  // Mends what check finds that can be mended without copying a message:
  // Local Folders back into the folder list when its record is gone; folders
  // whose parent is gone moved under "Recovered" (a subfolder of Local
  // Folders, made when needed); message files that no folder names attached
  // there as folders named after the file (a damaged file header written
  // anew), or removed when they hold nothing; a folder list with damaged
  // records written anew (the old one kept as "Folders.dbx.bak"). Damaged
  // records of message files stay (compaction moves them out). Appends one
  // line per change; S_OK, or the failure that stopped it.
  HRESULT repair(std::vector<std::string>* report);

  // The path of a file in the store directory, and of its writer lock.
  std::string pathOf(const std::string& fileName) const { return dir_ + "/" + fileName; }
  std::string lockPathOf(const std::string& fileName) const;

 private:
  friend class Folder;
  class List;
  Store() = default;
  // "Deleted Items": the folder of that kind, made under Local Folders when
  // there is none.
  HRESULT trashFolder(uint32_t* id);
  // Makes the directory and reads (or makes) the folder list; *reason says
  // why it failed.
  HRESULT init(std::string* reason);
  HRESULT createLocked(uint32_t parent, std::string_view name, uint32_t flags, uint32_t special,
                       uint32_t* id);
  // Commits the folder list after createLocked calls; when that or `hr`
  // failed, removes the files they made that no folder names. Answers the
  // commit's status.
  HRESULT commitCreated(HRESULT hr);
  // A file name for a new folder that no folder and no file has.
  std::string freeFileName(std::string_view name) const;
  // Appends a folder record (a new folder or a changed one); needs the lock.
  HRESULT writeFolderLocked(const FolderInfo& f);
  HRESULT repairLocked(std::vector<std::string>* report);

  std::string dir_;
  DupeKeyFunction dupeKey_ = nullptr;
  std::unique_ptr<List> list_;
  std::vector<std::string> created_;  // files made by createLocked since the write began
  std::unique_ptr<RecordFile> file_;
};

// The folder list's file name.
inline constexpr const char* kFolderListFile = "Folders.dbx";
// The folder under Local Folders where repair attaches what it finds.
inline constexpr const char* kRecoveredFolder = "Recovered";

}  // namespace qv::client
