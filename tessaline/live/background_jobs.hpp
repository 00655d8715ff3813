#pragma once
// The App's work on other threads: the threads waited for when the App ends (builds, the
// natural-range measure, port listings, take writers, the companion's part render), the take
// writers' results, the render of the open file (its thread let go: the App's end only stops it)
// and the desktop calls whose failures come later. The window's thread; the threads own copies of what they use.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaline-core/util/channel.hpp"
#include "tessaline/desktop/desktop.hpp"
#include "tessaline/live/renders.hpp"
#include "tessaline/live/worker.hpp"
#include "tessaline/osc/requests.hpp"

namespace tessaline::live {

// A desktop call under way: the desktop's later answer, and how a failure in it reads on the
// status line (empty: the desktop's message as it is).
struct DesktopLater {
  desktop::Later answer;
  std::function<std::string(std::string_view error)> say;
};

// The render of the open MIDI file under way: its one result (the message and the written file,
// or an error text), the per mille done (read by the window without a lock) and the stop asked.
// Dropped before its result came (the App ends), it asks the render to stop: the thread, let go,
// then ends within a block and writes nothing.
struct Rendering {
  using Result = std::expected<std::pair<std::string, std::filesystem::path>, std::string>;
  explicit Rendering(tessaline_core::util::Receiver<Result> r) : result(std::move(r)) {}
  Rendering(Rendering&&) noexcept = default;
  Rendering& operator=(Rendering&&) noexcept = default;
  ~Rendering() {
    if (stop) stop->store(true);
  }
  tessaline_core::util::Receiver<Result> result;
  std::shared_ptr<std::atomic<std::uint32_t>> progress = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

// A file render that ended: its result, or none when its thread ended without one.
struct RenderEnd {
  std::optional<Rendering::Result> result;
};

class BackgroundJobs {
 public:
  // A take writer's message, or its error.
  using Written = std::expected<std::string, std::string>;

  // Starts `body(args...)` on a thread that the end of the App waits for; the ended ones are
  // swept from the list first.
  template <class F, class... A>
  void start(F body, A... args) {
    std::erase_if(threads_, [](const Worker& w) { return w.done(); });
    threads_.emplace_back(std::move(body), std::move(args)...);
  }
  // The end of the App: the part render asked to stop, then every thread waited for.
  void stop_and_wait();
  // The threads kept, the ended ones not yet swept among them.
  std::size_t threads_kept() const { return threads_.size(); }
  // Every thread kept has returned.
  bool threads_ended() const;

  // A take writer's result to come, taken by the tick.
  void add_write(tessaline_core::util::Receiver<Written> result);
  // The writers that finished since the last call: the last one's result (it is the one shown),
  // none when none finished with one.
  std::optional<Written> take_written();
  // The take writers whose result has not been taken.
  std::size_t writes_waiting() const { return writes_.size(); }

  // The file render under way from now, its result to come on `result`. Its thread is handed the
  // progress and stop of the record returned.
  const Rendering& begin_render(tessaline_core::util::Receiver<Rendering::Result> result);
  // Asks the file render under way to stop.
  void stop_render();
  // The file render's end, once, when it came; the render is then over.
  std::optional<RenderEnd> take_render_end();
  // The file render under way, none without one.
  const Rendering* rendering() const { return rendering_ ? &*rendering_ : nullptr; }
  // The file render's per mille done, none without one.
  std::optional<std::uint32_t> render_per_mille() const;

  // What the program's end waits for besides the threads: the take writers' results and the file
  // render's (asked to stop first when `stop_render`), none of them shown.
  void wait_for_results(bool stop_render);

  // A part render for the companion is under way.
  bool part_rendering() const { return part_render_busy_->load(); }
  // Starts the companion's part render of `ask` with `sound`: it answers the companion itself,
  // ends the part render under way when it returns, and is stopped by the end of the App.
  void start_part_render(osc::RenderAsk ask, RenderSound sound);
  // The stop the part render's thread is given.
  std::shared_ptr<const std::atomic<bool>> part_render_stop() const { return part_render_stop_; }
  // Counts a part render as under way (or none) without one running, as a bench of the refusals
  // while one runs needs.
  void hold_part_render(bool held) { part_render_busy_->store(held); }

  // A desktop call under way whose failure comes later.
  void add_desktop_call(DesktopLater call);
  // The desktop calls that failed since the last call: the last one's words, none when none did.
  std::optional<std::string> take_desktop_failure();
  // The desktop calls whose answer has not come.
  std::size_t desktop_calls() const { return desktop_later_.size(); }

 private:
  std::vector<Worker> threads_;
  std::vector<tessaline_core::util::Receiver<Written>> writes_;
  std::optional<Rendering> rendering_;
  std::shared_ptr<std::atomic<bool>> part_render_busy_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> part_render_stop_ = std::make_shared<std::atomic<bool>>(false);
  // Only receivers: the desktop helper's own thread holds the sending end, so dropping the App
  // waits for nothing.
  std::vector<DesktopLater> desktop_later_;
};

}  // namespace tessaline::live
