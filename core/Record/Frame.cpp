/*
 * Lends out picture buffers and takes them back for reuse. `FramePool::take` moves a buffer from
 * the idle list, or allocates one, into a `Frame`; the frame's destructor or move assignment
 * returns it through `giveBack`. Pool and frames share ownership of `FramePoolShared`, so a late
 * frame still finds the mutex and list it needs. Its size, capacity and layout are constant and
 * read without the lock, while `idle` and `inUse` need it.
 */
#include "Record/Frame.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace ruvel {

namespace {

// Planes start on, and rows are padded to, 64 bytes, as SIMD scalers and
// encoders read them fastest.
constexpr std::size_t alignment = 64;

// Rounds up to a multiple of 64: 1366 gives 1429 / 64 = 22, so 1408, and 1920 stays 1920.
constexpr std::size_t padded(std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; }

// Places the three planes back to back in one allocation. For 1920 × 1080 the strides are 1920,
// 960 and 960, the offsets 0, 2073600 and 2592000, and the total 3110400 bytes.
struct Layout {
    std::size_t stride[3];
    std::size_t rows[3];
    std::size_t offset[3];
    std::size_t bytes;

    explicit Layout(VideoFrameSize size) {
        const auto width = static_cast<std::size_t>(size.width);
        const auto height = static_cast<std::size_t>(size.height);
        stride[0] = padded(width);
        rows[0] = height;
        stride[1] = stride[2] = padded((width + 1) / 2);
        rows[1] = rows[2] = (height + 1) / 2;
        std::size_t at = 0;
        for (int i = 0; i < 3; ++i) {
            offset[i] = at;
            at += stride[i] * rows[i];
        }
        bytes = at;
    }
};

}  // namespace

namespace detail {

// Memory from the aligned `new[]` must be released by the aligned `delete[]` with the same
// alignment.
void PictureDelete::operator()(std::uint8_t* bytes) const { ::operator delete[](bytes, std::align_val_t{alignment}); }

struct FramePoolShared {
    FramePoolShared(VideoFrameSize frameSize, std::size_t pictures)
        : size(frameSize), capacity(pictures), layout(frameSize) {}

    const VideoFrameSize size;
    const std::size_t capacity;
    const Layout layout;
    std::mutex mutex;
    std::vector<Picture> idle;  // given back, ready for reuse
    std::size_t inUse = 0;
};

}  // namespace detail

Frame::Frame(std::shared_ptr<detail::FramePoolShared> pool, detail::Picture picture, std::uint64_t timeNanos)
    : pool_(std::move(pool)), picture_(std::move(picture)), timeNanos_(timeNanos) {}

Frame& Frame::operator=(Frame&& other) noexcept {
    if (this != &other) {
        // The old picture must go back before `pool_` is replaced; otherwise it would be freed
        // instead of reused and stay counted in `inUse`.
        giveBack();
        pool_ = std::move(other.pool_);
        picture_ = std::move(other.picture_);
        timeNanos_ = other.timeNanos_;
    }
    return *this;
}

Frame::~Frame() { giveBack(); }

void Frame::giveBack() noexcept {
    // A moved-from frame holds no picture, which keeps the return to once per picture.
    if (!picture_) return;
    std::lock_guard lock(pool_->mutex);
    // The idle list was reserved for every picture, so this never allocates.
    pool_->idle.push_back(std::move(picture_));
    --pool_->inUse;
}

VideoFrameSize Frame::size() const { return pool_ ? pool_->size : VideoFrameSize{}; }

std::span<std::uint8_t> Frame::plane(Plane plane) {
    if (!picture_) return {};
    const auto i = static_cast<int>(plane);
    const Layout& layout = pool_->layout;
    return {picture_.get() + layout.offset[i], layout.stride[i] * layout.rows[i]};
}

std::span<const std::uint8_t> Frame::plane(Plane plane) const { return const_cast<Frame*>(this)->plane(plane); }

int Frame::stride(Plane plane) const {
    return pool_ ? static_cast<int>(pool_->layout.stride[static_cast<int>(plane)]) : 0;
}

FramePool::FramePool(VideoFrameSize size, std::size_t capacity)
    : shared_(std::make_shared<detail::FramePoolShared>(size, capacity)) {
    shared_->idle.reserve(capacity);
}

// Allocates only when nothing is idle and fewer than `capacity` are out, so idle and lent pictures
// together never exceed the capacity reserved for the list.
std::optional<Frame> FramePool::take(std::uint64_t timeNanos) {
    detail::Picture picture;
    std::lock_guard lock(shared_->mutex);
    if (shared_->inUse == shared_->capacity) return std::nullopt;
    if (shared_->idle.empty()) {
        picture.reset(static_cast<std::uint8_t*>(::operator new[](shared_->layout.bytes, std::align_val_t{alignment})));
    } else {
        picture = std::move(shared_->idle.back());
        shared_->idle.pop_back();
    }
    // Counted only after the allocation, so one that throws leaves the count right.
    ++shared_->inUse;
    return Frame(shared_, std::move(picture), timeNanos);
}

VideoFrameSize FramePool::size() const { return shared_->size; }

std::size_t FramePool::inUse() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->inUse;
}

}  // namespace ruvel
