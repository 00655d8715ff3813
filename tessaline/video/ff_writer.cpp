/*
 * Encodes pictures and stereo sound into an MP4 file through FFmpeg, with H.264 video and AAC
 * audio. Writer::open builds the whole chain, from file descriptor through custom output and
 * encoders to the muxer's header, inside one heap-held State. Pictures go to their encoder one by
 * one, while sound gathers in a buffer until an encoder frame is full; after each send the
 * finished packets are drained into the muxer. finish() must come last, since it empties both
 * encoders and writes the trailer. Failures come back as a short phrase joined to FFmpeg's own
 * error text.
 */
#include "tessaline/video/ff_writer.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace tessaline::video::ff {
namespace {

constexpr int kAvioBuffer = 1 << 16;

// FFmpeg's own log lines would mix into the program's output; its errors reach the user as texts.
void quiet(void*, int, const char*, va_list) {}

// FFmpeg's free functions take the pointer's address and null it; here they null only the
// deleter's copy.
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// FFmpeg expects the whole buffer written or a negative error, so short writes are continued and a
// call interrupted by a signal is repeated.
int write_fd(void* opaque, std::uint8_t* buf, int size) {
  const int fd = *static_cast<int*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buf + done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += static_cast<int>(n);
  }
  return size;
}

// The MP4 muxer seeks back to fill in sizes it learns only at the end, so the output has to be
// seekable.
std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // With this flag FFmpeg asks for the file's size, and the position must stay where it is.
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : AVERROR(errno);
  }
  // AVSEEK_FORCE is FFmpeg's own flag bit, which lseek would not understand.
  const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

// Names the first encoder that is lacking. libx264 is required even when a card's encoder is
// wanted, because it is the fallback.
std::optional<std::string_view> missing_encoder() {
  if (!avcodec_find_encoder_by_name("libx264")) return "libx264";
  if (!avcodec_find_encoder_by_name("aac")) return "aac";
  return std::nullopt;
}

std::string failed(std::string_view phrase, int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  std::string why(text);
  while (!why.empty() && (why.back() == ' ' || (why.back() >= '\t' && why.back() <= '\r'))) why.pop_back();
  return std::string(phrase) + ": " + why;
}

// Owns everything the writer needs. FFmpeg's output context keeps the address of `fd`, so a State
// must not move in memory; moving a Writer passes on only the pointer to it.
struct Writer::State {
  int fd = -1;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> video, audio;
  // Both streams belong to `format` and are freed with it.
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  std::unique_ptr<AVFrame, FrameFree> picture_frame, sound_frame;
  std::unique_ptr<AVPacket, PacketFree> packet;
  bool hardware = false;
  // Counts pictures, while next_sample counts samples per channel; each is in its encoder's time
  // base, so they serve directly as timestamps.
  std::int64_t next_picture = 0;
  std::int64_t next_sample = 0;
  std::vector<std::int16_t> pending;  // interleaved samples not yet a whole AAC frame
  // Stereo samples still to leave out at the start. A player without an edit list plays the
  // encoder's priming first: the sound enters that much early, so that every later sample plays
  // at its own time (only the first 21 ms of the song give way to the priming's silence).
  std::size_t skip = 0;
  std::size_t skipped = 0;
  bool finished = false;

  // Runs after failed opens too, so each part may be null. avformat_free_context leaves custom
  // output alone, and avio_context_free does not free the buffer. The buffer is taken from `io`
  // because FFmpeg may have replaced the one first given. No trailer is written here.
  ~State() {
    if (format) {
      avformat_free_context(format);
    }
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }

  // Every packet the encoder has ready goes to the file.
  std::expected<void, std::string> drain(AVCodecContext* codec, AVStream* stream) {
    while (true) {
      const int r = avcodec_receive_packet(codec, packet.get());
      // EAGAIN means the encoder wants more input, and EOF that it has been flushed to the end;
      // both are a normal finish.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return {};
      if (r < 0) return std::unexpected(failed("the encoder failed", r));
      // The muxer may choose another stream time base when the header is written, so timestamps
      // are converted from the encoder's.
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // This call takes over the packet's data and leaves the packet blank, ready for the next
      // round without an unref.
      if (const int w = av_interleaved_write_frame(format, packet.get()); w < 0)
        return std::unexpected(failed("the encoder failed", w));
    }
  }

  // Encodes the first `frames` stereo samples of `pending`, which must hold at least 2 * frames
  // values. `frames` may not exceed the encoder's frame size, for which the buffer was made.
  std::expected<void, std::string> send_sound(std::size_t frames) {
    AVFrame* f = sound_frame.get();
    // The encoder may still hold the last frame's buffer. This call can replace it, so the plane
    // pointers are fetched afterwards.
    if (const int r = av_frame_make_writable(f); r < 0) return std::unexpected(failed("memory for the encoder", r));
    f->nb_samples = static_cast<int>(frames);
    // The encoder takes floats with one plane per channel. Dividing by 32768 maps -32768 to -1.0
    // and keeps 32767 just below 1.0.
    auto* left = reinterpret_cast<float*>(f->data[0]);
    auto* right = reinterpret_cast<float*>(f->data[1]);
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(pending[2 * i]) / 32768.0f;
      right[i] = static_cast<float>(pending[2 * i + 1]) / 32768.0f;
    }
    // The encoder's first packet would come out at -initial_padding; without an edit list the
    // muxer would then shift every later picture. Starting the sound there keeps both at 0.
    f->pts = next_sample + audio->initial_padding;
    // With a padding of 1024 the first frame is stamped 1024 and its first packet comes out at 0.
    next_sample += static_cast<std::int64_t>(frames);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(2 * frames));
    if (const int r = avcodec_send_frame(audio.get(), f); r < 0) return std::unexpected(failed("the encoder", r));
    return drain(audio.get(), audio_stream);
  }
};

// These are defined here because destroying the unique_ptr needs State to be a complete type.
Writer::Writer(std::unique_ptr<State> s) : s_(std::move(s)) {}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

bool Writer::hardware_used() const { return s_->hardware; }

namespace {

// Gives an opened encoder, or null with `error` set, so that the caller can try the next one.
std::unique_ptr<AVCodecContext, CodecFree> picture_encoder(const AVCodec* codec, unsigned width, unsigned height,
                                                           bool global_header, int& error) {
  std::unique_ptr<AVCodecContext, CodecFree> c(avcodec_alloc_context3(codec));
  if (!c) {
    error = AVERROR(ENOMEM);
    return nullptr;
  }
  c->width = static_cast<int>(width);
  c->height = static_cast<int>(height);
  // One tick is one picture, so a picture's number is its timestamp.
  c->time_base = AVRational{1, static_cast<int>(kFrameRate)};
  c->framerate = AVRational{static_cast<int>(kFrameRate), 1};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->pix_fmt = AV_PIX_FMT_NV12;
  c->bit_rate = 8'000'000;
  c->gop_size = 2 * static_cast<int>(kFrameRate);
  c->keyint_min = c->gop_size;
  // Without B-frames packets leave in display order, so decoding times need no offset before the
  // first picture.
  c->max_b_frames = 0;
  // These fields only label the stream; the caller's pixels must already be limited-range BT.709.
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_BT709;
  c->color_primaries = AVCOL_PRI_BT709;
  c->color_trc = AVCOL_TRC_BT709;
  c->profile = FF_PROFILE_H264_HIGH;
  c->thread_count = 0;  // as many as the encoder finds useful, as the ffmpeg command line does
  // MP4 keeps the codec's parameter sets in its header, and the flag takes effect only if set
  // before the encoder opens.
  if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "profile", "high", 0);
  if (std::strcmp(codec->name, "libx264") == 0) {
    av_dict_set(&opts, "preset", "medium", 0);
    // No key frames at scene cuts: exactly one every 60 frames.
    av_dict_set(&opts, "x264-params", "scenecut=0:open-gop=0", 0);
  }
  // Opening leaves options it did not recognise in the dictionary, so it is freed on success and
  // failure alike.
  error = avcodec_open2(c.get(), codec, &opts);
  av_dict_free(&opts);
  if (error < 0) return nullptr;
  return c;
}

}  // namespace

std::expected<Writer, std::string> Writer::open(const std::filesystem::path& path, unsigned width, unsigned height,
                                                bool hardware) {
  av_log_set_callback(quiet);
  if (missing_encoder()) return std::unexpected(failed("the picture's encoder", AVERROR_ENCODER_NOT_FOUND));
  auto s = std::make_unique<State>();

  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps a FIFO
  // without a reader from blocking the open. O_TRUNC is left out: the file is emptied only after
  // fstat shows a regular file.
  s->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (s->fd < 0) return std::unexpected(failed("the video file could not be made", AVERROR(errno)));
  struct stat st {};
  if (::fstat(s->fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(s->fd, 0) != 0)
    return std::unexpected(failed("the video file could not be made", AVERROR(errno ? errno : EINVAL)));

  if (const int r = avformat_alloc_output_context2(&s->format, nullptr, "mp4", nullptr); r < 0 || !s->format)
    return std::unexpected(failed("the writer's settings", r < 0 ? r : AVERROR(ENOMEM)));
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBuffer));
  s->io = buffer ? avio_alloc_context(buffer, kAvioBuffer, 1, &s->fd, nullptr, write_fd, seek_fd) : nullptr;
  // If only the context failed, the buffer still belongs to this function; freeing null does
  // nothing.
  if (!s->io) {
    av_free(buffer);
    return std::unexpected(failed("the video file could not be made", AVERROR(ENOMEM)));
  }
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const bool global = (s->format->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  int error = 0;
  if (hardware) {
    // A card's encoder counts only when it really opens here.
    for (const char* name : {"h264_nvenc", "h264_qsv"}) {
      if (const AVCodec* hw = avcodec_find_encoder_by_name(name)) {
        s->video = picture_encoder(hw, width, height, global, error);
        if (s->video) {
          s->hardware = true;
          break;
        }
      }
    }
  }
  // Reached with no encoder when hardware was not asked for or no card's encoder opened.
  if (!s->video) s->video = picture_encoder(avcodec_find_encoder_by_name("libx264"), width, height, global, error);
  if (!s->video) return std::unexpected(failed("the picture's encoder", error));
  s->video_stream = avformat_new_stream(s->format, nullptr);
  if (!s->video_stream) return std::unexpected(failed("the picture's format", AVERROR(ENOMEM)));
  s->video_stream->time_base = s->video->time_base;
  s->video_stream->avg_frame_rate = s->video->framerate;
  // Must follow the opening of the encoder, which is what produces the header data copied here.
  if (const int r = avcodec_parameters_from_context(s->video_stream->codecpar, s->video.get()); r < 0)
    return std::unexpected(failed("the picture's format", r));

  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  s->audio.reset(avcodec_alloc_context3(aac));
  if (!s->audio) return std::unexpected(failed("the sound's format", AVERROR(ENOMEM)));
  s->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s->audio->sample_rate = static_cast<int>(kSoundRate);
  av_channel_layout_default(&s->audio->ch_layout, 2);
  s->audio->bit_rate = 192'000;
  s->audio->time_base = AVRational{1, static_cast<int>(kSoundRate)};
  if (global) s->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = avcodec_open2(s->audio.get(), aac, nullptr); r < 0)
    return std::unexpected(failed("the sound's encoder", r));
  // The padding is known only once the encoder is open.
  s->skip = static_cast<std::size_t>(std::max(0, s->audio->initial_padding));
  s->audio_stream = avformat_new_stream(s->format, nullptr);
  if (!s->audio_stream) return std::unexpected(failed("the sound's format", AVERROR(ENOMEM)));
  s->audio_stream->time_base = s->audio->time_base;
  if (const int r = avcodec_parameters_from_context(s->audio_stream->codecpar, s->audio.get()); r < 0)
    return std::unexpected(failed("the sound's format", r));

  s->picture_frame.reset(av_frame_alloc());
  s->sound_frame.reset(av_frame_alloc());
  s->packet.reset(av_packet_alloc());
  if (!s->picture_frame || !s->sound_frame || !s->packet)
    return std::unexpected(failed("memory for the encoder", AVERROR(ENOMEM)));
  AVFrame* pf = s->picture_frame.get();
  pf->format = AV_PIX_FMT_NV12;
  pf->width = static_cast<int>(width);
  pf->height = static_cast<int>(height);
  pf->color_range = AVCOL_RANGE_MPEG;
  pf->colorspace = AVCOL_SPC_BT709;
  pf->color_primaries = AVCOL_PRI_BT709;
  pf->color_trc = AVCOL_TRC_BT709;
  // FFmpeg picks the alignment, so a row in the frame may be longer than the picture is wide.
  if (const int r = av_frame_get_buffer(pf, 0); r < 0) return std::unexpected(failed("memory for the encoder", r));
  AVFrame* sf = s->sound_frame.get();
  sf->format = AV_SAMPLE_FMT_FLTP;
  sf->sample_rate = static_cast<int>(kSoundRate);
  av_channel_layout_default(&sf->ch_layout, 2);
  sf->nb_samples = s->audio->frame_size;
  if (const int r = av_frame_get_buffer(sf, 0); r < 0) return std::unexpected(failed("memory for the encoder", r));

  // The muxer would add an edit list to every track, which the index step refuses.
  AVDictionary* mux = nullptr;
  av_dict_set(&mux, "use_editlist", "0", 0);
  const int r = avformat_write_header(s->format, &mux);
  av_dict_free(&mux);
  if (r < 0) return std::unexpected(failed("the encoders did not start", r));
  return Writer(std::move(s));
}

// Takes a full-size luma plane, then half as many rows of interleaved chroma: 1080 x 1920 needs
// 3,110,400 bytes. Shorter input is refused and extra bytes are ignored.
std::expected<void, std::string> Writer::picture(std::span<const std::uint8_t> nv12) {
  AVFrame* f = s_->picture_frame.get();
  const auto w = static_cast<std::size_t>(f->width), h = static_cast<std::size_t>(f->height);
  if (nv12.size() < w * h * 3 / 2) return std::unexpected(failed("the encoder", AVERROR(EINVAL)));
  if (const int r = av_frame_make_writable(f); r < 0) return std::unexpected(failed("memory for the encoder", r));
  for (std::size_t y = 0; y < h; ++y)
    std::memcpy(f->data[0] + y * static_cast<std::size_t>(f->linesize[0]), nv12.data() + y * w, w);
  for (std::size_t y = 0; y < h / 2; ++y)
    std::memcpy(f->data[1] + y * static_cast<std::size_t>(f->linesize[1]), nv12.data() + w * h + y * w, w);
  f->pts = s_->next_picture++;
  if (const int r = avcodec_send_frame(s_->video.get(), f); r < 0) return std::unexpected(failed("the encoder", r));
  return s_->drain(s_->video.get(), s_->video_stream);
}

// Takes left/right pairs in blocks of any length. With 1024 samples to skip and blocks of 800, the
// first block is dropped whole; the second loses 224 and leaves 576 pending.
std::expected<void, std::string> Writer::sound(std::span<const std::int16_t> interleaved) {
  const std::size_t leave = std::min(s_->skip - s_->skipped, interleaved.size() / 2);
  s_->skipped += leave;
  interleaved = interleaved.subspan(2 * leave);
  s_->pending.insert(s_->pending.end(), interleaved.begin(), interleaved.end());
  const auto frame = static_cast<std::size_t>(s_->audio->frame_size);
  while (s_->pending.size() >= 2 * frame)
    if (auto r = s_->send_sound(frame); !r) return r;
  return {};
}

// Call once, after the last picture and sound: flushed encoders accept no more frames.
std::expected<void, std::string> Writer::finish() {
  // The sound keeps its length: what was left out at the start is made up in silence at the end.
  s_->pending.resize(s_->pending.size() + 2 * s_->skipped, 0);
  const auto frame = static_cast<std::size_t>(s_->audio->frame_size);
  while (s_->pending.size() >= 2 * frame)
    if (auto r = s_->send_sound(frame); !r) return r;
  // The encoder accepts a short frame only as the very last one.
  if (!s_->pending.empty())
    if (auto r = s_->send_sound(s_->pending.size() / 2); !r) return r;
  for (auto [codec, stream] : {std::pair{s_->video.get(), s_->video_stream}, std::pair{s_->audio.get(), s_->audio_stream}}) {
    // A null frame tells the encoder that input has ended, so the drain below runs until it is
    // empty.
    if (const int r = avcodec_send_frame(codec, nullptr); r < 0)
      return std::unexpected(failed("the video could not be finished", r));
    if (auto d = s_->drain(codec, stream); !d) return d;
  }
  // The trailer holds the index and must follow the last packet of both streams.
  if (const int r = av_write_trailer(s_->format); r < 0)
    return std::unexpected(failed("the video could not be finished", r));
  avio_flush(s_->io);
  // FFmpeg remembers a failed write here, so the check comes after the flush has pushed out the
  // last bytes.
  if (s_->io->error < 0) return std::unexpected(failed("the video could not be finished", s_->io->error));
  if (::fsync(s_->fd) != 0) return std::unexpected(failed("the video could not be finished", AVERROR(errno)));
  s_->finished = true;
  return {};
}

}  // namespace tessaline::video::ff
