#pragma once
// The "now playing" bridge for the in-game client mod: the body of the thread
// that start-up starts first and never joins. Talks to the mod through files
// only and takes no lock.
namespace cv {

// Runs for as long as there is work; for now there is none and it returns at once.
void now_playing_bridge();

}  // namespace cv
