#include "ftn/engine/outbound.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "ftn/config/account_binding.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/setup_sheet.h"
#include "ftn/core/from_internet.h"
#include "ftn/core/ftn_text_parser.h"
#include "ftn/core/packet_file.h"
#include "ftn/engine/busy_flag.h"
#include "ftn/engine/flow_file.h"
#include "ftn/engine/packet_name.h"
#include "ftn/engine/pending_sends.h"
#include "ftn/engine/work_dir_lock.h"
#include "platform/directories.h"
#include "platform/errno_status.h"
#include "platform/fileio.h"

namespace qv::ftn {
namespace {

// How often a packet takes a new name when racing writers keep taking its
// name in the directory it is copied into.
constexpr int kPlaceAttempts = 8;

// A message box text and, when the failure was a full disk, the line that
// names it and the directory.
std::string WithCause(const char* text, HRESULT hr, const std::string& dir) {
  return hr == E_DISK_FULL ? std::string(text) + "\r\n" + NoSpaceLine(dir) : std::string(text);
}

std::time_t Now(const OutboundContext& ctx) { return ctx.clock ? ctx.clock() : std::time(nullptr); }

// A path that a mailer running elsewhere finds: relative paths are taken
// from the current directory.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? JoinPath(cwd, path) : path;
}

// A name that stays inside the directory it is made in.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

// Makes an empty file at `path`, replacing one of that name.
HRESULT MakeEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  ::close(fd);
  return S_OK;
}

// What both operations share: the configuration, the shema and its task,
// and DIR_TEMP, created, locked and emptied.
class OutboundJob {
 public:
  explicit OutboundJob(const OutboundContext& ctx) : ctx_(ctx) { cfg.load(); }

  void box(std::string_view text, unsigned icon) {
    ctx_.ui->messageBox(text, kNodewayCaption, MB_OK, icon);
  }

  // Takes the shema that the binding answered: its task must have a paths
  // array and store options.
  HRESULT useShema(Shema* found, bool accountCreated) {
    if (accountCreated) cfg.save();
    if (!found) return E_NOINTERFACE;
    shema = found;
    task = cfg.shemaTask(static_cast<size_t>(cfg.shemas.indexOf(found)));
    if (!task.paths || !task.store) {
      if (ctx_.openSetup) ctx_.openSetup();
      return E_FAIL;
    }
    settings = {shema->point.address, shema->boss.address, shema->password};
    return S_OK;
  }

  // The native path of a directory setting, created; its box on failure.
  HRESULT prepareDir(const std::string& setting, const char* failText, std::string* dir) {
    HRESULT hr = ToNativePath(setting, ctx_.drives, dir);
    if (Succeeded(hr)) hr = CreateDirectoryPath(*dir);
    if (Failed(hr)) box(failText, MB_ICONERROR);
    return hr;
  }

  HRESULT prepareTemp() {
    HRESULT hr = ToNativePath(task.paths->temp, ctx_.drives, &temp);
    if (Succeeded(hr)) hr = CreateDirectoryPath(temp);
    if (Succeeded(hr)) hr = lock_.lock(temp, ctx_.workDirWaitMs);
    if (Succeeded(hr)) hr = DeleteFilesInDirectory(temp);
    if (Failed(hr)) box(kTempDirText, MB_ICONERROR);
    return hr;
  }

  // The boss's file box below the native outbound directory.
  HRESULT fileBoxOf(const std::string& outbound, std::string* box) const {
    std::string dotted;
    if (shema->boss.address.formatDotted(&dotted) != S_OK) return E_FAIL;
    *box = JoinPath(outbound, dotted);
    return S_OK;
  }

  GatewayConfig cfg;
  Shema* shema = nullptr;
  ShemaTask task;
  PacketSettings settings;
  std::string temp;

 private:
  const OutboundContext& ctx_;
  WorkDirLock lock_;
};

// True when `a` and `b` are one file (the same inode) or hold the same bytes.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  if (sa.st_size != sb.st_size) return false;
  std::string ta, tb;
  return Succeeded(ReadWholeFile(a, &ta)) && Succeeded(ReadWholeFile(b, &tb)) && ta == tb;
}

// The places a send's packet name must be free in.
struct SendDirs {
  std::string outbound, fileBox, good, pending;
  std::vector<std::string> names(const std::string& temp) const {
    return {temp, outbound, fileBox, pending};
  }
};

// Puts the pending entry's packet into `dir` under its name: a hard link
// (the copy appears whole at once) or, where the file system has none, a
// copy. A file of that name that is this packet already (a send cut short
// placed it) is taken as the copy. When another writer took the name, the
// entry (and the packet in DIR_TEMP, `tempPacket`, when given) takes the
// next free name first, so that the name stays the same in every place.
HRESULT PlaceEntry(PendingEntry* entry, const std::string& dir, std::time_t now,
                   const std::vector<std::string>& dirs, std::string* tempPacket,
                   std::string* copy) {
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    std::string found;
    if (FindFileNoCase(dir, entry->name, &found) == S_OK) {
      if (SameFile(entry->path, JoinPath(dir, found))) {
        *copy = JoinPath(dir, found);
        return S_OK;
      }
    } else {
      const std::string target = JoinPath(dir, entry->name);
      if (::link(entry->path.c_str(), target.c_str()) == 0) {
        SyncDirectory(dir);
        *copy = target;
        return S_OK;
      }
      const int err = errno;
      if (err != EEXIST) {
        if (err != EPERM && err != EXDEV && err != EOPNOTSUPP && err != EMLINK && err != ENOSYS)
          return StatusFromErrno(err);
        std::string used;
        HRESULT hr = CopyIntoDirectory(entry->path, dir, entry->name, &used);
        if (Failed(hr)) return hr;
        if (BaseName(used) == entry->name) {
          *copy = used;
          return S_OK;
        }
        ::unlink(used.c_str());
      }
    }
    std::string next;
    HRESULT hr = FreePacketName(now, dirs, &next);
    if (Succeeded(hr)) hr = PendingSends::rename(entry, next);
    if (Failed(hr)) return hr;
    if (tempPacket && !tempPacket->empty()) {
      std::string renamed = JoinPath(DirName(*tempPacket), next);
      if (RenamePath(*tempPacket, renamed) == 0) *tempPacket = renamed;
    }
  }
  return E_FILE_EXISTS;
}

// Files the messages of the sent packet as received ones: a fresh Tosser,
// so a fresh duplicate cache, and no progress lines. `again`: the send was
// cut short and may have filed them already.
HRESULT FilePacket(client::Store* store, const ShemaTask& task, const std::string& path,
                   bool again, TossCounts* counts) {
  if (!store) return E_POINTER;
  PacketFile packet;
  HRESULT hr = packet.loadPacket(path);
  if (Failed(hr)) return hr;
  Tosser tosser(store, nullptr);
  TossSettings settings = TossSettings::ForTask(task);
  settings.keepOnce = again;
  hr = tosser.bindRoot(task.store->rootFolder, &settings.rootId);
  return Failed(hr) ? hr : tosser.storePacket(packet, settings, counts);
}

// Takes a pending send to its end: places its packet (unless placed: into
// the outbound with its flow line while holding the link's busy flag, else
// into the file box), then files its message and removes the entry. Every
// step may have been done before by a send that was killed. `again` tells
// such a send from a fresh one. A failed filing keeps the entry, so that
// the next send tries it again; a packet that no place took keeps it for a
// send cut short (a fresh one is answered E_FAIL and dropped).
HRESULT FinishSend(const OutboundContext& ctx, OutboundJob& job, const SendDirs& dirs,
                   PendingEntry* entry, bool again, SendReport* r) {
  const std::time_t now = Now(ctx);
  const std::vector<std::string> names = dirs.names(job.temp);
  const Shema& shema = *job.shema;
  // What follows a placement, done again by a finisher until the entry is
  // marked placed; then the mark. The mark is made while the busy flag
  // still keeps the mailer away, so that a packet is never placed twice:
  // an unmarked one's finisher finds the copy and the line there and adds
  // nothing.
  auto completePlacement = [&] {
    if (r->echomail && shema.scanFlag && IsPlainFileName(shema.scanFlagName)) {
      std::string flag = JoinPath(dirs.outbound, shema.scanFlagName);
      if (Succeeded(MakeEmptyFile(flag))) r->scanFlag = flag;
    }
    if (job.task.paths->saveReceivedFiles) {
      std::string sent = JoinPath(dirs.good, kSentSubdir), found;
      if (FindFileNoCase(sent, entry->name, &found) == S_OK &&
          SameFile(entry->path, JoinPath(sent, found)))
        r->sentCopy = JoinPath(sent, found);  // kept by the send cut short
      else if (Succeeded(CreateDirectoryPath(sent)))
        CopyIntoDirectory(entry->path, sent, entry->name, &r->sentCopy);
    }
    PendingSends::markPlaced(entry);
  };
  if (!entry->placed) {
    bool placed = false;
    HRESULT why = E_FAIL;  // the last failure of placing
    if (shema.bso) {
      BusyFlag busy;
      HRESULT hr = busy.take(dirs.outbound, shema.boss.address);
      if (Succeeded(hr)) hr = PlaceEntry(entry, dirs.outbound, now, names, &r->packet, &r->outboundCopy);
      if (Succeeded(hr)) {
        hr = AppendFlowLine(dirs.outbound, shema.boss.address, AbsolutePath(r->outboundCopy),
                            &r->flowFile);
        // A copy that no flow file names would never be sent.
        if (Failed(hr)) ::unlink(r->outboundCopy.c_str());
      }
      placed = Succeeded(hr);
      if (placed) {
        completePlacement();
      } else {
        why = hr;
        r->outboundCopy.clear();
        r->flowFile.clear();
      }
    }
    if (!placed) {
      HRESULT hr = PlaceEntry(entry, dirs.fileBox, now, names, &r->packet, &r->fileBoxCopy);
      placed = Succeeded(hr);
      if (placed) completePlacement();
      if (placed && shema.bso) job.box(kFlowFailedText, MB_ICONWARNING);
      if (!placed && why != E_DISK_FULL) why = hr;
    }
    if (!placed) {
      job.box(WithCause(kNotPlacedText, why, dirs.outbound), MB_ICONERROR);
      if (!again) PendingSends::drop(*entry);
      return E_FAIL;
    }
  }

  r->filed = FilePacket(ctx.store, job.task, entry->path, again, &r->filing);
  if (Succeeded(r->filed))
    PendingSends::drop(*entry);
  else
    job.box(kNotFiledText, MB_ICONWARNING);
  return S_OK;
}

// Finishes the sends that were cut short in the outbound of the job's
// shema: the entries whose packet goes from its point to its boss (those of
// other shemas sharing the outbound are left to them). The count finished.
size_t FinishCutShort(const OutboundContext& ctx, OutboundJob& job, const SendDirs& dirs,
                      const PendingSends& pending) {
  std::vector<PendingEntry> entries;
  if (Failed(pending.list(&entries))) return 0;
  size_t finished = 0;
  for (PendingEntry& entry : entries) {
    SendReport r;
    {
      PacketFile packet;  // closed before the filing opens it again
      if (Failed(packet.loadPacket(entry.path, PacketFile::Access::kShared))) continue;
      if (packet.origin() != job.shema->point.address ||
          packet.destination() != job.shema->boss.address)
        continue;
      if (packet.messageCount() > 0) {
        FtnMessage m = FtnMessage::fromPacked(packet.message(0));
        parseFtnText(&m);
        r.echomail = m.isEchomail();
      }
    }
    if (Succeeded(FinishSend(ctx, job, dirs, &entry, true, &r)) && Succeeded(r.filed)) ++finished;
  }
  return finished;
}

// Prepares the directories of a send (DIR_TEMP when `temp`) with their
// boxes, and takes the outbound's pending sends.
HRESULT PrepareSendDirs(OutboundJob& job, bool temp, SendDirs* dirs, PendingSends* pending,
                        int waitMs) {
  HRESULT hr = temp ? job.prepareTemp() : S_OK;
  if (Succeeded(hr)) hr = job.prepareDir(job.task.paths->outgoing, kOutboundDirText, &dirs->outbound);
  if (Succeeded(hr)) hr = job.prepareDir(job.task.paths->saveReceived, kGoodDirText, &dirs->good);
  if (Succeeded(hr)) {
    hr = job.fileBoxOf(dirs->outbound, &dirs->fileBox);
    if (Succeeded(hr)) hr = CreateDirectoryPath(dirs->fileBox);
    if (Failed(hr)) job.box(kFileBoxDirText, MB_ICONERROR);
  }
  if (Succeeded(hr)) {
    hr = pending->open(dirs->outbound, waitMs);
    if (Failed(hr)) job.box(kOutboundDirText, MB_ICONERROR);
    dirs->pending = pending->dir();
  }
  return hr;
}

}  // namespace

HRESULT sendMessage(const OutboundContext& ctx, client::MimeMessage* message,
                    SendReport* report) {
  if (!message || !ctx.ui) return E_POINTER;
  SendReport local;
  SendReport& r = report ? *report : local;
  r = SendReport();

  message->Commit();
  OutboundJob job(ctx);
  std::string from;
  HRESULT hr = message->GetHeader("From", &from);
  if (Failed(hr) || from.find_first_not_of(" \t") == std::string::npos) {
    job.box(kNoFromText, MB_ICONERROR);
    return Failed(hr) ? hr : E_FAIL;
  }
  bool created = false;
  hr = job.useShema(ShemaForPoint(job.cfg, from, ctx.accounts, &created), created);
  if (Failed(hr)) return hr;
  r.shemaName = job.shema->name;

  SendDirs dirs;
  PendingSends pending;
  hr = PrepareSendDirs(job, true, &dirs, &pending, ctx.workDirWaitMs);
  if (Failed(hr)) return hr;
  r.resumed = FinishCutShort(ctx, job, dirs, pending);

  // The message is converted before the packet is made, so that a message
  // that cannot go out leaves no file behind.
  const std::time_t now = Now(ctx);
  std::string source;
  FtnMessage m;
  hr = message->GetSource(&source);
  if (Succeeded(hr)) hr = fromInternetMessage(source, &m, now);
  r.notes = m.notes;
  if (hr != S_OK) {
    if (!m.notes.refusal.empty()) job.box(m.notes.refusal.c_str(), MB_ICONERROR);
    return Failed(hr) ? hr : E_FAIL;
  }
  r.echomail = m.isEchomail();

  // A boss that checks packet passwords quarantines a packet without one,
  // netmail as well: every packet we send carries the link's password.
  std::string name;
  PacketFile packet;
  hr = FreePacketName(now, dirs.names(job.temp), &name);
  if (Succeeded(hr)) hr = packet.createPacketFile(JoinPath(job.temp, name), job.settings, true, now);
  if (Succeeded(hr)) hr = writeToPacket(m, &packet);
  if (Succeeded(hr)) hr = packet.finish();
  if (hr == E_DISK_FULL) job.box(NoSpaceLine(job.temp), MB_ICONERROR);
  if (Failed(hr)) return hr;
  r.packet = packet.path();

  // From here on the send is kept in the outbound's Pending directory until
  // it is complete, so that a send killed at any moment is finished by the
  // next one.
  PendingEntry entry;
  hr = pending.add(r.packet, &entry);
  if (Failed(hr)) {
    job.box(WithCause(kNotPlacedText, hr, dirs.pending), MB_ICONERROR);
    return hr;
  }
  return FinishSend(ctx, job, dirs, &entry, false, &r);
}

HRESULT finishPendingSends(const OutboundContext& ctx, size_t shemaIndex, size_t* finished) {
  if (finished) *finished = 0;
  if (!ctx.ui) return E_POINTER;
  OutboundJob job(ctx);
  if (shemaIndex >= job.cfg.shemas.size()) return E_FAIL;
  HRESULT hr = job.useShema(&job.cfg.shemas[shemaIndex], false);
  if (Failed(hr)) return hr;
  // Nothing is made where nothing was sent yet.
  std::string outbound;
  if (Failed(ToNativePath(job.task.paths->outgoing, ctx.drives, &outbound)) ||
      !PathExists(JoinPath(outbound, kPendingSubdir)))
    return S_FALSE;
  SendDirs dirs;
  PendingSends pending;
  hr = PrepareSendDirs(job, false, &dirs, &pending, ctx.workDirWaitMs);
  if (Failed(hr)) return hr;
  size_t count = FinishCutShort(ctx, job, dirs, pending);
  if (finished) *finished = count;
  return count ? S_OK : S_FALSE;
}

namespace {

// The source of the i-th message to pack; a failure leaves it out.
using MessageSource = std::function<HRESULT(size_t i, std::string* source)>;

HRESULT MakePacketOf(const OutboundContext& ctx, size_t count, const MessageSource& sourceOf,
                     PacketReport* report) {
  if (!ctx.ui) return E_POINTER;
  PacketReport local;
  PacketReport& r = report ? *report : local;
  r = PacketReport();

  WaitCursor wait(*ctx.ui);
  OutboundJob job(ctx);
  bool created = false;
  HRESULT hr = job.useShema(DefaultShema(job.cfg, ctx.accounts, &created), created);
  if (Failed(hr)) return hr;
  r.shemaName = job.shema->name;
  hr = job.prepareTemp();
  if (Failed(hr)) return hr;

  // The packet's name is kept free of packets waiting in the outbound too,
  // where the user may put it.
  std::vector<std::string> dirs = {job.temp};
  std::string outbound, fileBox, name;
  if (Succeeded(ToNativePath(job.task.paths->outgoing, ctx.drives, &outbound))) {
    dirs.push_back(outbound);
    if (Succeeded(job.fileBoxOf(outbound, &fileBox))) dirs.push_back(fileBox);
  }
  const std::time_t now = Now(ctx);
  PacketFile packet;
  hr = FreePacketName(now, dirs, &name);
  if (Succeeded(hr)) hr = packet.createPacketFile(JoinPath(job.temp, name), job.settings, false, now);
  if (Failed(hr)) return hr;

  for (size_t i = 0; i < count; ++i) {
    std::string source;  // the message's text points into it until written
    FtnMessage m;
    if (Failed(sourceOf(i, &source)) || fromInternetMessage(source, &m, now) != S_OK) {
      ++r.leftOut;
      continue;
    }
    hr = writeToPacket(m, &packet);
    if (Failed(hr)) return hr;
    ++r.written;
  }
  hr = packet.finish();
  if (Failed(hr)) return hr;
  r.packet = packet.path();
  return S_OK;
}

}  // namespace

HRESULT makePacket(const OutboundContext& ctx, const MessageSelection& selection,
                   PacketReport* report) {
  if (!ctx.store) return E_POINTER;
  std::unique_ptr<client::Folder> folder;
  if (Failed(ctx.store->openFolder(selection.folderId, &folder))) folder.reset();
  return MakePacketOf(
      ctx, selection.ids.size(),
      [&](size_t i, std::string* source) {
        ComPtr<client::MimeMessage> mime;
        if (!folder) return E_FAIL;
        HRESULT hr = folder->openMessage(selection.ids[i], &mime);
        return Failed(hr) ? hr : mime->GetSource(source);
      },
      report);
}

HRESULT makePacket(const OutboundContext& ctx, const std::vector<client::MimeMessage*>& messages,
                   PacketReport* report) {
  return MakePacketOf(
      ctx, messages.size(),
      [&](size_t i, std::string* source) {
        return messages[i] ? messages[i]->GetSource(source) : E_POINTER;
      },
      report);
}

}  // namespace qv::ftn
