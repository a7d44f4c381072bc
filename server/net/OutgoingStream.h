#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace server {

// The layer under Beast's WebSocket stream through which every byte to the peer goes, as whole
// frames in one queue: the connection's text messages, framed here, and Beast's own frames (the
// pong it answers a ping with, pings, the close frame). Whatever has piled up while the previous
// write was on its way, or since the connection's thread last came round to it, leaves in one
// gather write: several messages for one connection cost one system call. Beast alone writes one
// message per write and may put a pong on the wire at any time, so the messages cannot be batched
// beside it; inside one queue frames never interleave.
//
// Used from the connection's thread only. Reads go straight through to the next layer.
template <class Next>
class OutgoingStream {
 public:
  using executor_type = typename Next::executor_type;
  using next_layer_type = Next;
  // Once per finished write: the bytes of the connection's messages it took (their payloads).
  using WrittenCallback = std::function<void(boost::beast::error_code, size_t)>;

  explicit OutgoingStream(Next&& next) : next_(std::move(next)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  // `owner` is kept alive by every write on its way; `written` hears of each finished write.
  void Attach(std::weak_ptr<void> owner, WrittenCallback written) {
    owner_ = std::move(owner);
    written_ = std::move(written);
  }

  // From the end of the upgrade on, what Beast writes is frames (before, its HTTP answer).
  void StartFrames() { framing_ = true; }

  // Queues one text message as a frame of its own; false when it cannot go any more (after a
  // close frame, or once a write failed).
  bool QueueText(std::shared_ptr<const std::string> text) {
    if (closeQueued_ || failed_) return false;
    Item item;
    item.headerSize = TextHeader(text->size(), item.header);
    item.text = std::move(text);
    queue_.push_back(std::move(item));
    ++dataItems_;
    Schedule();
    return true;
  }

  // True while messages of the connection wait or are on their way.
  bool HasData() const { return dataItems_ > 0; }

  // Forgets the queued messages that no write reads yet; returns their payload bytes.
  size_t DropUnsent() {
    size_t dropped = 0;
    std::deque<Item> kept;
    for (Item& item : queue_) {
      if (item.text) {
        dropped += item.text->size();
        --dataItems_;
      } else {
        kept.push_back(std::move(item));
      }
    }
    queue_.swap(kept);
    return dropped;
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  // Beast's frames: copied into the queue whole, completed once they are on the wire.
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    using Decayed = std::decay_t<Handler>;
    const size_t size = boost::asio::buffer_size(buffers);
    if (failed_) {
      boost::asio::post(get_executor(), boost::beast::bind_front_handler(std::forward<Handler>(handler), failed_, size_t{0}));
      return;
    }
    Item item;
    item.control.resize(size);
    boost::asio::buffer_copy(boost::asio::buffer(item.control), buffers);
    if (framing_ && size > 0 && (static_cast<uint8_t>(item.control[0]) & 0x0f) == 0x8) closeQueued_ = true;
    item.done = std::make_unique<CompletionOf<Decayed>>(std::forward<Handler>(handler), get_executor());
    queue_.push_back(std::move(item));
    Schedule();
  }

  // Beast's closing handshake ends the connection through the layer below.
  friend void teardown(boost::beast::role_type role, OutgoingStream& stream, boost::beast::error_code& ec) {
    using boost::beast::websocket::teardown;
    teardown(role, stream.next_, ec);
  }
  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, OutgoingStream& stream, TeardownHandler&& handler) {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_, std::forward<TeardownHandler>(handler));
  }

 private:
  // A finished write hands its result to Beast's waiting operation through the executor, as if
  // the lower layer had completed it.
  struct Completion {
    virtual ~Completion() = default;
    virtual void Done(boost::beast::error_code ec, size_t bytes) = 0;
  };
  template <class Handler>
  struct CompletionOf : Completion {
    CompletionOf(Handler&& h, executor_type ex) : handler(std::move(h)), executor(std::move(ex)) {}
    void Done(boost::beast::error_code ec, size_t bytes) override {
      boost::asio::post(executor, boost::beast::bind_front_handler(std::move(handler), ec, bytes));
    }
    Handler handler;
    executor_type executor;
  };

  struct Item {
    std::shared_ptr<const std::string> text;  // a message of the connection, or
    std::string control;                      // a frame of Beast's, with
    std::unique_ptr<Completion> done;         // its operation waiting for it
    std::array<unsigned char, 10> header{};
    size_t headerSize = 0;
  };

  // A final, unmasked text frame's header (server to client): the payload length in 7, 16 or
  // 64 bits.
  static size_t TextHeader(size_t length, std::array<unsigned char, 10>& h) {
    h[0] = 0x81;
    if (length < 126) {
      h[1] = static_cast<unsigned char>(length);
      return 2;
    }
    if (length <= 0xffff) {
      h[1] = 126;
      h[2] = static_cast<unsigned char>(length >> 8);
      h[3] = static_cast<unsigned char>(length);
      return 4;
    }
    h[1] = 127;
    const uint64_t l = length;
    for (int i = 0; i < 8; ++i) h[static_cast<size_t>(2 + i)] = static_cast<unsigned char>(l >> (56 - 8 * i));
    return 10;
  }

  // Holds the connection alive while a step of the queue is on its way. A step the I/O thread
  // drops unrun (the server stopping) empties the queue: the operations of Beast waiting in it
  // hold the connection too, and would otherwise keep it, and themselves, for ever.
  class Step {
   public:
    Step(OutgoingStream* stream, std::shared_ptr<void> owner) : stream_(stream), owner_(std::move(owner)) {}
    Step(Step&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)), owner_(std::move(other.owner_)) {}
    Step& operator=(Step&&) = delete;
    ~Step() {
      if (!stream_) return;
      std::deque<Item>().swap(stream_->queue_);
      std::vector<Item>().swap(stream_->sending_);
    }
    // Marks the step run and gives the stream to run it on.
    OutgoingStream& Run() { return *std::exchange(stream_, nullptr); }
    const std::shared_ptr<void>& Owner() const { return owner_; }

   private:
    OutgoingStream* stream_;
    std::shared_ptr<void> owner_;
  };

  // The write starts once the thread has run what is already queued before it, so everything
  // handed to this connection meanwhile goes along.
  void Schedule() {
    if (writing_ || scheduled_) return;
    auto owner = owner_.lock();
    if (!owner) return;
    scheduled_ = true;
    boost::asio::post(get_executor(), [step = Step(this, std::move(owner))]() mutable {
      OutgoingStream& self = step.Run();
      self.scheduled_ = false;
      self.Flush(step.Owner());
    });
  }

  // Writes the queue in batches for as long as the socket takes them. On a plain socket each
  // batch is first offered to the kernel at once: a connection whose reader keeps up takes it
  // whole, and the write is over without an asynchronous operation, its completion or another
  // turn of the thread. Only what the socket does not take waits for it to become writable.
  void Flush(const std::shared_ptr<void>& owner) {
    while (!writing_ && !queue_.empty() && !failed_) {
      const size_t bytes = TakeBatch();
      writing_ = true;
      if constexpr (kPlain) {
        boost::beast::error_code ec;
        if (!nonBlocking_) {
          next_.non_blocking(true, ec);
          nonBlocking_ = !ec;
        }
        size_t written = 0;
        if (nonBlocking_) {
          written = next_.write_some(buffers_, ec);
          if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) ec = {};
        }
        if (ec || written == bytes) {
          Finish(ec);
          continue;
        }
        Skip(written);
        boost::asio::async_write(next_, buffers_, WhenWritten(owner));
      } else {
        // Through TLS one flat buffer makes one record, where a gather write makes one per piece.
        flat_.resize(bytes);
        boost::asio::buffer_copy(boost::asio::buffer(flat_), buffers_);
        boost::asio::async_write(next_, boost::asio::buffer(flat_), WhenWritten(owner));
      }
      return;
    }
  }

  auto WhenWritten(const std::shared_ptr<void>& owner) {
    return [step = Step(this, owner)](boost::beast::error_code ec, size_t) mutable {
      OutgoingStream& self = step.Run();
      self.Finish(ec);
      self.Flush(step.Owner());
    };
  }

  // Moves the next batch out of the queue and points the buffers at it; returns its bytes. The
  // items leave the queue first: the buffers point into them (the frame headers, Beast's copied
  // frames), and the queue may be rebuilt while the write is on its way.
  size_t TakeBatch() {
    size_t bytes = 0;
    while (!queue_.empty() && (sending_.empty() || (sending_.size() < kMaxFrames && bytes < kMaxBytes))) {
      Item& item = queue_.front();
      bytes += item.text ? item.headerSize + item.text->size() : item.control.size();
      sending_.push_back(std::move(item));
      queue_.pop_front();
    }
    buffers_.clear();
    for (const Item& item : sending_) {
      if (item.text) {
        buffers_.emplace_back(item.header.data(), item.headerSize);
        buffers_.emplace_back(item.text->data(), item.text->size());
      } else {
        buffers_.emplace_back(item.control.data(), item.control.size());
      }
    }
    return bytes;
  }

  // Drops from the buffers what the socket already took.
  void Skip(size_t written) {
    size_t whole = 0;
    while (whole < buffers_.size() && written >= buffers_[whole].size()) written -= buffers_[whole++].size();
    buffers_.erase(buffers_.begin(), buffers_.begin() + static_cast<std::ptrdiff_t>(whole));
    if (written > 0) buffers_.front() += written;
  }

  // The write of the batch is over, well or not.
  void Finish(boost::beast::error_code ec) {
    writing_ = false;
    size_t dataBytes = 0;
    std::vector<Item> sent;
    sent.swap(sending_);
    for (Item& item : sent) {
      if (item.text) {
        dataBytes += item.text->size();
        --dataItems_;
      } else if (item.done) {
        item.done->Done(ec, ec ? 0 : item.control.size());
      }
    }
    sent.clear();
    sending_.swap(sent);  // keeps its capacity for the next write
    if (ec) {
      // Nothing more reaches this peer: Beast's waiting frames learn it, the messages are dropped.
      failed_ = ec;
      for (Item& item : queue_) {
        if (item.done) item.done->Done(ec, 0);
        if (item.text) dataBytes += item.text->size();
      }
      queue_.clear();
      dataItems_ = 0;
    }
    if (written_) written_(ec, dataBytes);
  }

  static constexpr bool kPlain = std::is_same_v<Next, std::decay_t<decltype(boost::beast::get_lowest_layer(std::declval<Next&>()))>>;
  // A batch fits one system call: Asio hands the kernel at most 64 buffers at a time, two per message.
  static constexpr size_t kMaxFrames = 32;
  static constexpr size_t kMaxBytes = 256 * 1024;

  Next next_;
  std::weak_ptr<void> owner_;
  WrittenCallback written_;
  std::deque<Item> queue_;     // not written yet
  std::vector<Item> sending_;  // what the current write takes
  size_t dataItems_ = 0;       // messages of the connection in both
  std::vector<boost::asio::const_buffer> buffers_;
  std::string flat_;
  bool writing_ = false;
  bool scheduled_ = false;
  bool nonBlocking_ = false;
  bool framing_ = false;
  bool closeQueued_ = false;
  boost::beast::error_code failed_;
};

}  // namespace server
