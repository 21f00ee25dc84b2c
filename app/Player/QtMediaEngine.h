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
// told once more at the end position just before the end. Events are posted
// to a later turn of the GUI thread, since the player signals inside its own
// calls; one may come after a later load, seek or clear, named by the
// request it followed. A seek is made with the player paused, and told
// applied once what the player queued before it has come: an end found
// before it and told after it is dropped, and the seek made again. Once the
// player found the item's end, which its decoder keeps through a seek, a
// seek or a play loads the item again from the file held, so that it starts
// clean. The video's pictures come through a sink of the engine's own,
// converted to images on the GUI thread; a video loaded, or given a
// receiver, is sought to where it stands, so that its picture there is
// drawn, from a keyframe, and one at its end gets the last picture drawn. A
// video sought within its last 150 ms or past its end goes to the start of
// them, where its last pictures are.
// While an engine lives, what QtMultimedia logs goes to the journal at debug
// level, never to the terminal; Qt's own warnings keep their level and their
// handler. The first engine routes FFmpeg's log for the process
// (Base/FfmpegLog.h). Made and used on the GUI thread.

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
