/*
 * Hands key and value pairs from the callers to one thread that passes them to keep_setting. The
 * queue, the pair being written, the notes and the stop flag share one mutex, which is released
 * during the file write. One condition variable wakes both the thread when there is work and those
 * waiting for it to finish, hence notify_all.
 */
#include "tessaline/live/settings_writer.hpp"

#include <pthread.h>

#include <algorithm>


namespace tessaline::live {

SettingsWriter::SettingsWriter(std::filesystem::path path) : path_(std::move(path)) {
  thread_ = std::thread([this] { run(); });
}

SettingsWriter::~SettingsWriter() {
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SettingsWriter::keep(std::string key, std::string value) {
  {
    std::lock_guard g(lock_);
    const auto it = std::ranges::find(queue_, key, &std::pair<std::string, std::string>::first);
    if (it != queue_.end()) {
      it->second = std::move(value);
    } else {
      queue_.emplace_back(std::move(key), std::move(value));
    }
  }
  changed_.notify_all();
}

std::optional<std::string> SettingsWriter::pending(std::string_view key) const {
  std::lock_guard g(lock_);
  const auto it = std::ranges::find(queue_, key, &std::pair<std::string, std::string>::first);
  if (it != queue_.end()) return it->second;
  if (writing_ && writing_->first == key) return writing_->second;
  return std::nullopt;
}

bool SettingsWriter::wait_written(std::chrono::milliseconds limit) {
  std::unique_lock g(lock_);
  return changed_.wait_for(g, limit, [&] { return queue_.empty() && !writing_; });
}

std::vector<KeptNote> SettingsWriter::take_notes() {
  std::lock_guard g(lock_);
  return std::exchange(notes_, {});
}

void SettingsWriter::run() {
  pthread_setname_np(pthread_self(), "settings");
  std::unique_lock g(lock_);
  while (true) {
    changed_.wait(g, [&] { return stop_ || !queue_.empty(); });
    // An empty queue here means stop_ is set, so the thread ends only once everything queued has
    // been handled.
    if (queue_.empty()) return;
    writing_ = std::move(queue_.front());
    queue_.pop_front();
    g.unlock();
    // writing_ is read unlocked here: only this thread changes it, and pending only reads it.
    auto note = keep_setting(path_, writing_->first, writing_->second);
    g.lock();
    const bool unkept = note && note->kind == KeptNote::Kind::not_kept;
    // After failure, failure, success, failure, only the first and last failures leave a note.
    if (note && !(unkept && unkept_told_)) notes_.push_back(std::move(*note));
    unkept_told_ = unkept;
    writing_.reset();
    changed_.notify_all();
  }
}

}  // namespace tessaline::live
