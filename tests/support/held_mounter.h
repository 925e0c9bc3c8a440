#pragma once
// A share engine that "mounts" a folder of the prefix, or fails with a reason, but returns only
// once the test lets it go: meanwhile the program goes on as it would while sshfs waits for a
// server or a password.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dosfs/drive_table.h"

namespace zx::test {

class HeldMounter : public dosfs::ShareMounter {
 public:
  explicit HeldMounter(std::string target) : target_(std::move(target)) {}
  std::string Mount(const dosfs::ShareUrl& share, bool, const std::string& point,
                    std::string& folder) override {
    std::unique_lock lock(m_);
    ++mounts_;
    asked_ = share.url;
    point_ = point;
    cv_.wait(lock, [this] { return released_; });
    if (!reason_.empty()) return reason_;
    folder = target_;
    return {};
  }
  void Unmount(const std::string& folder) override {
    std::lock_guard lock(m_);
    unmounted_.push_back(folder);
  }
  bool NeedsTerminal() const override { return needsTerminal_; }

  // Lets every mount through, from now on.
  void Release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  void FailWith(std::string reason) {
    std::lock_guard lock(m_);
    reason_ = std::move(reason);
  }
  void SetTarget(std::string target) {
    std::lock_guard lock(m_);
    target_ = std::move(target);
  }
  void AsksAtTheTerminal() { needsTerminal_ = true; }
  int Mounts() {
    std::lock_guard lock(m_);
    return mounts_;
  }
  std::string Asked() {
    std::lock_guard lock(m_);
    return asked_;
  }
  std::string Point() {
    std::lock_guard lock(m_);
    return point_;
  }
  std::vector<std::string> Unmounted() {
    std::lock_guard lock(m_);
    return unmounted_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  bool needsTerminal_ = false;
  int mounts_ = 0;
  std::string target_, reason_, asked_, point_;
  std::vector<std::string> unmounted_;
};

}  // namespace zx::test
