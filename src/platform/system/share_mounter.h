#pragma once
// Mounts the network shares named in the drives file through an engine the desktop already has:
// GVfs ("gio mount", then the share's folder under GVfs's FUSE folder) where it runs, else sshfs
// for sftp. The program never speaks a network protocol itself; URLs reach the engines as one
// argument each, never through a shell.
#include <string>

#include "platform/dosfs/drive_table.h"
#include "platform/dosfs/host_ops.h"
#include "platform/system/program_starter.h"

namespace zx::sys {

class ShareMounter : public dosfs::ShareMounter {
 public:
  explicit ShareMounter(dosfs::HostOps& ops = dosfs::HostOps::Real()) : ops_(ops) {}
  std::string Mount(const dosfs::ShareUrl& share, bool gvfs, const std::string& mountPoint,
                    std::string& folder) override;
  void Unmount(const std::string& folder) override;
  // In the terminal face the engine's password question is asked in our terminal: the face
  // steps aside while the engine runs, and the mount is made on the caller's thread.
  void UseTerminal(TerminalFace* face) { terminal_ = face; }
  bool NeedsTerminal() const override { return terminal_ != nullptr; }

 private:
  std::string MountNow(const dosfs::ShareUrl& share, bool gvfs, const std::string& mountPoint,
                       std::string& folder);
  std::string Find(const std::string& name) const;
  dosfs::HostOps& ops_;
  TerminalFace* terminal_ = nullptr;
};

}  // namespace zx::sys
