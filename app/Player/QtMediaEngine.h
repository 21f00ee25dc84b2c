#pragma once
// The media engine of the program (Shell/MediaEngine.h): QtMultimedia's
// player with an audio output on the default sound device, on the FFmpeg
// backend. The player, which loads the backend and lists its codecs, and the
// audio output, with it QtMultimedia's client of the sound server, are made
// at the first load. The player reads the item from a file the engine opens,
// only a regular file, held from its load to the next load or clear: a
// folder renamed under it changes nothing, and so does any name the file
// has. The item is ready once loaded or buffered, and failed
// when it is invalid or the player reports an error; a failure is kept for
// that load, since the backend goes on to report a file it could not open as
// loaded, with a ticking position. The length is the first positive one the
// player reports; a load that turns ready or failed without one has none.
// The position is read every 250 ms while playing, never while paused, and
// told once more at the end position just before the end. The engine and
// its player live on a thread of their own, one for each engine, since the
// player opens an item within the call that sets it (for an hour's movie
// written in fragments, a fifth of a second and more): the calls go there
// in their order and return at once, and the events come back to a later
// turn of the GUI thread; one may come after a later load, seek or clear,
// named by the request it followed. A video loaded and not played draws its
// picture once the GUI thread took "ready" and sought where the item is to
// start, never the start's first. A seek is made with the player paused, and told
// applied once what the player queued before it has come: an end found
// before it and told after it is dropped, and the move made again. After a
// move from the end, the player's threads may tell that end again once it
// plays, before the move reaches them: an end heard before the sound from
// the move's position could have played half its way to the end is that
// one, and the move is made again, once. A video's
// pictures come through a sink of the engine's own, converted to images on
// the engine's thread for the receiver given, and none of an item before the
// last load or clear reaches it; the sink decodes while the position
// stands at or before the last picture, whether a receiver looks or not, and
// a receiver given gets the picture it holds, without a move. A paused move
// stops the player first, so that its decoder reads and draws again after
// it read the file to its end; a move after the end gives the decoder a new
// renderer for the pictures, so that the end kept by the sound is not told
// again at once. The engine reads when the last picture starts from the
// container's index at the load: a move past it draws that picture, and the
// sound goes on from the position asked once it plays; the decoder's
// renderer goes once the playback passes that picture, since it would spin
// on its stream's end until the sound ends. A pause tells where the player
// paused, and a video's picture agrees with it: a picture drawn ahead of the
// position (which lags the player's clock) tells its own time; one behind
// it, as on a busy machine, gives way to the first picture from the
// position on, whose time is then told. A move after the end drops the
// pictures drawn before its second seek, decoded amid a group of pictures
// without those they refer to. Paused after a move, the picture shown is the
// first from the position on: a later one the decoder draws still gives way
// to it. No call waits on the sound server, nor does the engine's end:
// within 400 ms of a pause or an end, its thread lets the player go once the
// sound stream has settled (Player/KeptPlayers.h), and the process may leave
// before.
// QtMultimedia keeps the first sound server it connected to for the
// process: once that server is gone, no engine plays any more, and the next
// Play or load fails (no sound output); a playback it cuts fails there, at
// the engine's next tick. Qt 6.4's client may then hold its own lock for
// good, which ending its audio thread or its teardown would wait for: the
// player of a server gone is paused and never let go, and the process then
// leaves without the library's teardown, and without the exit handlers
// registered before (a sanitizer's leak check among them); a process whose
// server stays leaves through all of them.
// While an engine lives, what QtMultimedia logs goes to the journal at debug
// level, never to the terminal; Qt's own warnings keep their level and their
// handler. The first engine routes FFmpeg's log for the process
// (Base/FfmpegLog.h). Made and called on the GUI thread.

#include <memory>

#include "Shell/MediaEngine.h"

namespace ruvel::QtMediaEngine {

std::unique_ptr<MediaEngine> makeEngine();

// QtMultimedia, with the QtNetwork and libproxy it brings, is mapped only with
// this module, which the program loads at its first playback
// (Platform/LoadedModule.h): the module's symbol `moduleEntry` holds a
// pointer to makeEngine.
inline constexpr const char* moduleFile = "libruvel_player.so";
inline constexpr const char* moduleEntry = "ruvel_player_make_engine";
using MakeEngine = decltype(makeEngine);

}  // namespace ruvel::QtMediaEngine
