#include "tessaline-vst/ticker.hpp"

#include <chrono>
#include <pthread.h>

namespace tessaline_vst {

namespace {
constexpr auto kEvery = std::chrono::milliseconds(15);
}

Ticker::Ticker(std::shared_ptr<KeptCell> cell, vst::IRunLoop* run_loop) : cell_(std::move(cell)) {
  if (run_loop && run_loop->registerTimer(this, kEvery.count()) == vst::kResultOk) {
    run_loop_ = run_loop;
    run_loop_->addRef();
    return;
  }
  thread_ = std::thread([this] {
    std::unique_lock g(lock_);
    while (!wake_.wait_for(g, kEvery, [this] { return stop_; })) {
      g.unlock();
      tick(true);
      g.lock();
    }
  });
  // Named from here, so that it bears its name from the moment the constructor returns.
  pthread_setname_np(thread_.native_handle(), "tl plug-in tick");
}

Ticker::~Ticker() {
  if (run_loop_) {
    run_loop_->unregisterTimer(this);
    run_loop_->release();
  }
  {
    std::lock_guard g(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

vst::tresult Ticker::queryInterface(const vst::TUID iid, void** obj) {
  if (!obj) return vst::kInvalidArgument;
  if (vst::kFUnknown.is(iid) || vst::kITimerHandler.is(iid)) {
    *obj = static_cast<vst::ITimerHandler*>(this);
    return vst::kResultOk;
  }
  return vst::kNoInterface;
}

// The host's GUI thread: a tick that would wait for a state load or a build is left to the next.
void Ticker::onTimer() { tick(false); }

void Ticker::tick(bool wait) {
  std::unique_lock g(cell_->lock, std::defer_lock);
  if (wait) g.lock();
  else if (!g.try_lock()) return;
  if (cell_->editors == 0 && cell_->kept && cell_->kept->hosted) cell_->kept->hosted->app().tick();
}

}  // namespace tessaline_vst
