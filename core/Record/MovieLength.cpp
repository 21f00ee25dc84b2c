/*
 * Works out how much of a fragmented MP4 file is usable, even if writing stopped midway.
 * `readMovieLength` walks the top-level boxes: `moov` gives the tracks through `movieTracks`, and
 * each `moof` goes through `addFragment` to advance every track's end. Those new ends stay pending
 * until a complete `mdat` follows. The walk stops at the first box that is cut short or cannot be
 * read, and the ends kept so far give the duration and the frame count.
 */
#include "Record/MovieLength.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "Files/FileAccess.h"

namespace ruvel {

namespace {

// The movie header and a fragment's header are small; anything larger is no
// movie the recorder wrote.
constexpr std::uint64_t maxHeaderBoxBytes = 16 << 20;
// Far more top-level boxes than any recording has fragments.
constexpr int maxTopLevelBoxes = 10'000'000;
// Boxes inside one header box.
constexpr std::size_t maxChildBoxes = 100'000;

struct MovieTrack {
    std::uint32_t timescale = 0;
    bool video = false;
    std::uint32_t defaultDuration = 0;
};

// A track's running position: `ticks` in its own timescale, `samples` counted over all fragments
// so far.
struct TrackEnd {
    std::uint64_t ticks = 0;
    std::int64_t samples = 0;
};

// Reads big-endian numbers from a span, failing softly past its end.
class BoxReader {
public:
    explicit BoxReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // `at_` never passes the size, so the subtraction cannot wrap, whereas `at_ + count` could for
    // a huge count.
    bool has(std::size_t count) const { return bytes_.size() - at_ >= count; }
    // A failed read moves to the end and clears `ok_` for good, so later reads give 0 and callers
    // can check `ok()` once after several. The bytes 00 00 01 2C read as 300.
    std::uint64_t number(std::size_t count) {
        if (!has(count)) {
            ok_ = false;
            at_ = bytes_.size();
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes_[at_ + i];
        at_ += count;
        return value;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    void skip(std::size_t count) {
        if (!has(count)) {
            ok_ = false;
            at_ = bytes_.size();
            return;
        }
        at_ += count;
    }
    bool ok() const { return ok_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Both members point into the bytes that were parsed, so that buffer must outlive the box.
struct MovieBox {
    std::string_view type;
    std::span<const std::uint8_t> body;
};

// The boxes that fill `bytes`, in order; none when one does not fit.
std::optional<std::vector<MovieBox>> childBoxes(std::span<const std::uint8_t> bytes) {
    std::vector<MovieBox> boxes;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Every box starts with a 4-byte size and a 4-byte type, so fewer than 8 bytes left over
        // make the whole list invalid.
        if (boxes.size() >= maxChildBoxes || bytes.size() - at < 8) return std::nullopt;
        BoxReader header(bytes.subspan(at));
        std::uint64_t size = header.u32();
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        header.skip(4);
        std::size_t headerSize = 8;
        // Size 1 says that the real size follows the type as 64 bits, which makes the header 16
        // bytes long.
        if (size == 1) {
            size = header.number(8);
            headerSize = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the bytes given.
            size = bytes.size() - at;
        }
        // A size below its own header would wrap the body length, and a size of 0 bytes would
        // stall the loop. Comparing with what remains avoids overflow in `at + size`.
        if (!header.ok() || size < headerSize || size > bytes.size() - at) return std::nullopt;
        boxes.push_back({type, bytes.subspan(at + headerSize, size - headerSize)});
        at += size;
    }
    return boxes;
}

// The first box of `type` along `path` under `bytes`.
std::optional<std::span<const std::uint8_t>> findBox(std::span<const std::uint8_t> bytes,
                                                     std::initializer_list<std::string_view> path) {
    // Each step narrows the search to the body of the box just found; an empty path would return
    // `bytes` itself.
    std::span<const std::uint8_t> current = bytes;
    for (const std::string_view type : path) {
        const auto boxes = childBoxes(current);
        if (!boxes) return std::nullopt;
        const MovieBox* found = nullptr;
        for (const MovieBox& box : *boxes) {
            if (box.type == type) {
                found = &box;
                break;
            }
        }
        if (!found) return std::nullopt;
        current = found->body;
    }
    return current;
}

// The tracks of the movie header, by identifier, with the defaults of its
// fragments' extension.
std::optional<std::map<std::uint32_t, MovieTrack>> movieTracks(std::span<const std::uint8_t> moov) {
    const auto boxes = childBoxes(moov);
    if (!boxes) return std::nullopt;
    std::map<std::uint32_t, MovieTrack> found;
    for (const MovieBox& box : *boxes) {
        if (box.type != "trak") continue;
        const auto tkhd = findBox(box.body, {"tkhd"});
        const auto mdhd = findBox(box.body, {"mdia", "mdhd"});
        const auto hdlr = findBox(box.body, {"mdia", "hdlr"});
        // One incomplete track rejects the whole header, so no length is reported from only some
        // of the tracks.
        if (!tkhd || !mdhd || !hdlr) return std::nullopt;
        BoxReader header(*tkhd);
        const bool wide = header.number(1) == 1;
        // Skips the 3 flag bytes and the creation and modification times, which are 8 bytes each
        // in version 1 and 4 each otherwise. `mdhd` below starts the same way, with the timescale
        // next.
        header.skip(3 + (wide ? 16 : 8));
        const std::uint32_t id = header.u32();
        BoxReader media(*mdhd);
        const bool wideMedia = media.number(1) == 1;
        media.skip(3 + (wideMedia ? 16 : 8));
        MovieTrack track;
        track.timescale = media.u32();
        BoxReader handler(*hdlr);
        // Passes the version, the flags and a reserved field to reach the handler type.
        handler.skip(8);
        track.video = handler.u32() == 0x76696465;  // "vide"
        // A zero timescale is rejected here because the length is later divided by it.
        if (!header.ok() || !media.ok() || !handler.ok() || track.timescale == 0) return std::nullopt;
        found[id] = track;
    }
    if (const auto mvex = findBox(moov, {"mvex"})) {
        const auto extensions = childBoxes(*mvex);
        if (!extensions) return std::nullopt;
        for (const MovieBox& box : *extensions) {
            if (box.type != "trex") continue;
            BoxReader trex(box.body);
            trex.skip(4);
            const std::uint32_t id = trex.u32();
            // Skips the default sample description index, which lies between the track and the
            // default duration.
            trex.skip(4);
            const std::uint32_t duration = trex.u32();
            if (!trex.ok()) return std::nullopt;
            // Defaults for a track the header does not list are ignored.
            if (auto track = found.find(id); track != found.end()) track->second.defaultDuration = duration;
        }
    }
    return found;
}

// The ends of the tracks after one fragment, from where they stood before it.
bool addFragment(std::span<const std::uint8_t> moof, const std::map<std::uint32_t, MovieTrack>& known,
                 std::map<std::uint32_t, TrackEnd>& ends) {
    const auto boxes = childBoxes(moof);
    if (!boxes) return false;
    for (const MovieBox& traf : *boxes) {
        if (traf.type != "traf") continue;
        const auto parts = childBoxes(traf.body);
        if (!parts) return false;
        std::optional<std::uint32_t> id;
        std::uint32_t defaultDuration = 0;
        // `tfhd` gets a pass of its own, because the runs below need its track and default
        // duration wherever it stands among the parts.
        for (const MovieBox& part : *parts) {
            if (part.type != "tfhd") continue;
            BoxReader tfhd(part.body);
            // The top byte is the version; the mask leaves the 24 flag bits. The optional fields
            // after it must be taken in this order, since their presence shifts everything behind
            // them.
            const std::uint32_t flags = tfhd.u32() & 0xffffff;
            id = tfhd.u32();
            if (flags & 0x01) tfhd.skip(8);  // base data offset
            if (flags & 0x02) tfhd.skip(4);  // sample description index
            if (flags & 0x08) defaultDuration = tfhd.u32();
            if (!tfhd.ok()) return false;
        }
        const auto track = id ? known.find(*id) : known.end();
        // A fragment without a track, or for an unknown one, has no timescale to measure by.
        if (track == known.end()) return false;
        // The fragment's own default wins; 0 or none falls back to the one from `trex`.
        if (defaultDuration == 0) defaultDuration = track->second.defaultDuration;
        TrackEnd& end = ends[*id];
        for (const MovieBox& part : *parts) {
            if (part.type == "tfdt") {
                BoxReader tfdt(part.body);
                const bool wide = tfdt.number(1) == 1;
                tfdt.skip(3);
                // The decode time is absolute and replaces the running sum, so gaps between
                // fragments count. With 90000 here, a run of 30 samples of 3000 ticks ends at
                // 180000. Without a `tfdt`, the sum carries on from the previous fragment.
                end.ticks = tfdt.number(wide ? 8 : 4);
                if (!tfdt.ok()) return false;
            } else if (part.type == "trun") {
                BoxReader trun(part.body);
                const std::uint32_t flags = trun.u32() & 0xffffff;
                const std::uint32_t count = trun.u32();
                if (flags & 0x001) trun.skip(4);  // data offset
                if (flags & 0x004) trun.skip(4);  // first sample flags
                // Each sample's duration, size, flags and time offset, as the flags say.
                const std::size_t entry = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) +
                                               ((flags & 0x400) != 0) + ((flags & 0x800) != 0));
                // Checking the whole table first keeps a false count from driving the loop past
                // the data. Flags 0x300 make 8-byte entries, so 50 samples need 400 bytes.
                if (!trun.ok() || !trun.has(std::size_t(count) * entry)) return false;
                if (flags & 0x100) {
                    for (std::uint32_t sample = 0; sample < count; ++sample) {
                        end.ticks += trun.u32();
                        // The duration comes first in an entry and was just read; `entry` is at
                        // least 4 in this branch, so the difference cannot wrap.
                        trun.skip(entry - 4);
                    }
                } else {
                    end.ticks += std::uint64_t(count) * defaultDuration;
                }
                end.samples += count;
                if (!trun.ok()) return false;
            }
        }
    }
    return true;
}

// The header of the box at `offset`: its type, the offset of its body and its end.
struct MovieBoxHeader {
    std::string type;
    std::uint64_t body = 0;
    std::uint64_t end = 0;
};

// Needs `offset` to be at most `fileSize`, or the subtraction wraps; the caller's loop condition
// ensures it. A box reaching past the end of the file gives none, which is how a cut-off write
// shows.
std::optional<MovieBoxHeader> movieBoxAt(int fd, std::uint64_t offset, std::uint64_t fileSize) {
    std::uint8_t bytes[16];
    if (fileSize - offset < 8) return std::nullopt;
    // A file's last box may be only 8 bytes long, so 16 are asked for only when they exist. A
    // 64-bit size that then does not fit fails in `number`.
    const std::size_t wanted = fileSize - offset >= 16 ? 16 : 8;
    if (::pread(fd, bytes, wanted, static_cast<off_t>(offset)) != static_cast<ssize_t>(wanted)) return std::nullopt;
    BoxReader header(std::span<const std::uint8_t>(bytes, wanted));
    std::uint64_t size = header.u32();
    MovieBoxHeader box{std::string(reinterpret_cast<const char*>(bytes + 4), 4), offset + 8, 0};
    header.skip(4);
    if (size == 1) {
        size = header.number(8);
        box.body = offset + 16;
    } else if (size == 0) {
        size = fileSize - offset;
    }
    if (!header.ok() || size < box.body - offset || size > fileSize - offset) return std::nullopt;
    box.end = offset + size;
    return box;
}

std::optional<std::vector<std::uint8_t>> movieBoxBody(int fd, const MovieBoxHeader& box) {
    const std::uint64_t size = box.end - box.body;
    // Checked before the allocation, so a damaged size cannot ask for huge amounts of memory.
    if (size > maxHeaderBoxBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(box.body + done));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the file became shorter than when it was measured; giving up
        // here prevents an endless loop.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

std::optional<MovieWritten> readMovieLength(const std::filesystem::path& file) {
    struct stat info {};
    FileDescriptor fd;
    try {
        fd = openRegularFile(file, info, Links::refuse);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The size is taken once, so anything appended during the walk is left out.
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    std::optional<std::map<std::uint32_t, MovieTrack>> known;
    // The ends as of the last fragment whose media reached the disk whole,
    // and those of a fragment whose media is still to be seen.
    std::map<std::uint32_t, TrackEnd> kept;
    std::optional<std::map<std::uint32_t, TrackEnd>> pending;
    std::uint64_t offset = 0;
    for (int count = 0; count < maxTopLevelBoxes && offset < fileSize; ++count) {
        const auto box = movieBoxAt(fd.get(), offset, fileSize);
        // A box cut short is where the writer stopped.
        if (!box) break;
        if (box->type == "moov" || box->type == "moof") {
            const auto body = movieBoxBody(fd.get(), *box);
            if (!body) break;
            if (box->type == "moov") {
                known = movieTracks(*body);
                if (!known) return std::nullopt;
            } else {
                // Fragments cannot be measured without the tracks, so one ahead of the header
                // means no result.
                if (!known) return std::nullopt;
                // Works on a copy, so a fragment that fails partway leaves `kept` as it was.
                std::map<std::uint32_t, TrackEnd> next = kept;
                if (!addFragment(*body, *known, next)) break;
                pending = std::move(next);
            }
        } else if (box->type == "mdat" && pending) {
            kept = std::move(*pending);
            pending.reset();
        }
        // A box is at least 8 bytes long, so the offset always advances.
        offset = box->end;
    }
    if (!known) return std::nullopt;
    MovieWritten written;
    bool hasVideo = false;
    for (const auto& [id, track] : *known) {
        hasVideo = hasVideo || track.video;
        const auto end = kept.find(id);
        // A track with no completed fragment adds nothing to the result.
        if (end == kept.end()) continue;
        const std::uint64_t ticks = end->second.ticks;
        // Splitting off whole seconds keeps the products small: 225000 ticks at 90000 give 2 ×
        // 1000 + 45000 × 1000 / 90000 = 2500 ms.
        const std::uint64_t ms = ticks / track.timescale * 1000 + ticks % track.timescale * 1000 / track.timescale;
        // The longest track sets the duration, while frames are summed over the video tracks only.
        written.durationMs = std::max(written.durationMs, ms);
        if (track.video) written.frames += end->second.samples;
    }
    if (!hasVideo) return std::nullopt;
    return written;
}

}  // namespace ruvel
