#include "ftn/engine/outbound.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "ftn/config/account_binding.h"
#include "ftn/config/gateway_config.h"
#include "ftn/config/setup_sheet.h"
#include "ftn/core/from_internet.h"
#include "ftn/core/packet_file.h"
#include "ftn/engine/flow_file.h"
#include "ftn/engine/packet_name.h"
#include "ftn/engine/work_dir_lock.h"
#include "platform/directories.h"
#include "platform/errno_status.h"

namespace qv::ftn {
namespace {

// How often a packet takes a new name when racing writers keep taking its
// name in the directory it is copied into.
constexpr int kPlaceAttempts = 8;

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

  void box(const char* text, unsigned icon) {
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

// Copies the packet into `dir` under its own name. When a writer that does
// not share our DIR_TEMP took that name meanwhile, the packet takes the next
// free name of `dirs` first (renamed in DIR_TEMP), so that the name stays
// the same in every place.
HRESULT PlacePacket(std::string* packet, const std::string& dir, std::time_t now,
                    const std::vector<std::string>& dirs, std::string* copy) {
  for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
    const std::string name = BaseName(*packet);
    std::string used;
    HRESULT hr = CopyIntoDirectory(*packet, dir, name, &used);
    if (Failed(hr)) return hr;
    if (BaseName(used) == name) {
      *copy = used;
      return S_OK;
    }
    ::unlink(used.c_str());
    std::string next;
    hr = FreePacketName(now, dirs, &next);
    if (Failed(hr)) return hr;
    std::string renamed = JoinPath(DirName(*packet), next);
    if (::rename(packet->c_str(), renamed.c_str()) != 0) return StatusFromErrno(errno);
    *packet = renamed;
  }
  return E_FILE_EXISTS;
}

// Files the messages of the sent packet as received ones: a fresh Tosser,
// so a fresh duplicate cache, and no progress lines.
HRESULT FilePacket(client::Store* store, const ShemaTask& task, const std::string& path,
                   TossCounts* counts) {
  if (!store) return E_POINTER;
  PacketFile packet;
  HRESULT hr = packet.loadPacket(path);
  if (Failed(hr)) return hr;
  Tosser tosser(store, nullptr);
  TossSettings settings = TossSettings::ForTask(task);
  hr = tosser.bindRoot(task.store->rootFolder, &settings.rootId);
  return Failed(hr) ? hr : tosser.storePacket(packet, settings, counts);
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

  std::string outbound, good, fileBox;
  hr = job.prepareTemp();
  if (Succeeded(hr)) hr = job.prepareDir(job.task.paths->outgoing, kOutboundDirText, &outbound);
  if (Succeeded(hr)) hr = job.prepareDir(job.task.paths->saveReceived, kGoodDirText, &good);
  if (Succeeded(hr)) {
    hr = job.fileBoxOf(outbound, &fileBox);
    if (Succeeded(hr)) hr = CreateDirectoryPath(fileBox);
    if (Failed(hr)) job.box(kFileBoxDirText, MB_ICONERROR);
  }
  if (Failed(hr)) return hr;

  // The message is converted before the packet is made, so that a message
  // that cannot go out leaves no file behind.
  const std::time_t now = Now(ctx);
  std::string source;
  FtnMessage m;
  hr = message->GetSource(&source);
  if (Succeeded(hr)) hr = fromInternetMessage(source, &m, now);
  if (hr != S_OK) return Failed(hr) ? hr : E_FAIL;
  r.echomail = m.isEchomail();

  // A boss that checks packet passwords quarantines a packet without one,
  // netmail as well: every packet we send carries the link's password.
  const std::vector<std::string> dirs = {job.temp, outbound, fileBox};
  std::string name;
  PacketFile packet;
  hr = FreePacketName(now, dirs, &name);
  if (Succeeded(hr)) hr = packet.createPacketFile(JoinPath(job.temp, name), job.settings, true, now);
  if (Succeeded(hr)) hr = writeToPacket(m, &packet);
  if (Succeeded(hr)) hr = packet.finish();
  if (Failed(hr)) return hr;
  r.packet = packet.path();

  bool placed = false;
  if (job.shema->bso) {
    hr = PlacePacket(&r.packet, outbound, now, dirs, &r.outboundCopy);
    if (Succeeded(hr)) {
      hr = AppendFlowLine(outbound, job.shema->boss.address, AbsolutePath(r.outboundCopy),
                          &r.flowFile);
      // A copy that no flow file names would never be sent.
      if (Failed(hr)) ::unlink(r.outboundCopy.c_str());
    }
    placed = Succeeded(hr);
    if (!placed) r.outboundCopy.clear();
  }
  if (!placed) {
    placed = Succeeded(PlacePacket(&r.packet, fileBox, now, dirs, &r.fileBoxCopy));
    if (placed && job.shema->bso) job.box(kFlowFailedText, MB_ICONWARNING);
  }
  if (!placed) {
    job.box(kNotPlacedText, MB_ICONERROR);
    return E_FAIL;
  }

  if (r.echomail && job.shema->scanFlag && IsPlainFileName(job.shema->scanFlagName)) {
    std::string flag = JoinPath(outbound, job.shema->scanFlagName);
    if (Succeeded(MakeEmptyFile(flag))) r.scanFlag = flag;
  }
  if (job.task.paths->saveReceivedFiles) {
    std::string sent = JoinPath(good, kSentSubdir);
    if (Succeeded(CreateDirectoryPath(sent))) CopyIntoDirectory(r.packet, sent, "", &r.sentCopy);
  }

  r.filed = FilePacket(ctx.store, job.task, r.packet, &r.filing);
  if (r.filed != S_OK) job.box(kNotFiledText, MB_ICONWARNING);
  return S_OK;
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
