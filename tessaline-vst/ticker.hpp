#pragma once
// What ticks the hosted application while no editor does: the host's run loop every 15 ms when
// the host offers one, else a thread of the plug-in's own. Either way the tick runs under the
// application's lock; dropping the ticker unregisters the timer or stops and joins the thread.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tessaline-vst/plugin.hpp"
#include "tessaline-vst/vst3.hpp"

namespace tessaline_vst {

class Ticker final : public vst::ITimerHandler {
 public:
  Ticker(std::shared_ptr<KeptCell> cell, vst::IRunLoop* run_loop);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  // The plug-in owns the ticker: the host's references are not counted.
  vst::tresult queryInterface(const vst::TUID iid, void** obj) override;
  std::uint32_t addRef() override { return 1; }
  std::uint32_t release() override { return 1; }
  void onTimer() override;

  bool on_run_loop() const { return run_loop_ != nullptr; }

 private:
  void tick(bool wait);

  std::shared_ptr<KeptCell> cell_;
  vst::IRunLoop* run_loop_ = nullptr;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tessaline_vst
