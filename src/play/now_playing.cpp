#include "play/now_playing.hpp"

namespace cv {

void now_playing_bridge() {}

}  // namespace cv
