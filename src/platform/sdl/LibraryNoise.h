#pragma once
// What the sound and video libraries print on their own goes to the engine's log, once, instead of onto the
// terminal: a machine without a sound card makes ALSA write its search for a card to standard error line by
// line, and the video decoder reports harmless timestamp repairs of the story's sound track. Neither is for
// the person at the terminal, but both may matter to whoever reads the log.
#include <functional>
#include <string>

namespace fishtap::sdl {

// Runs `body` with the process's standard error caught, and returns what was written there meanwhile.
std::string CatchStandardError(const std::function<void()>& body);

// The caught lines as one: each line without its end, joined by " | ".
std::string OneLine(const std::string& text);

// Keeps one of the video decoder's messages, from whichever thread the decoder writes it (the video module
// hands them here); LogDecoderMessages, on the main thread, puts each message not logged before into the
// engine's log.
void KeepDecoderMessage(const std::string& line);
void LogDecoderMessages();

}  // namespace fishtap::sdl
