// Pictures of the play scene looked up by resource path. The game ships no image files for
// them: each is drawn once in code on first use and shared by every later look-up.
//
//   "GamePlay/<emoji id>"  one face per id of EmojiIds(), round and yellow, 128 x 128
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace eng {
class Texture;
}

namespace GamePlayResources {

// The ids of the emoji the picker offers, in its order. An id is an emoji button's name and
// travels as EmojIndex.
const std::vector<std::string>& EmojiIds();

// The picture at `path`; null (and a warning in the log) for a path no picture is drawn for, so
// an emoji id from a newer client shows nothing instead of failing.
std::shared_ptr<eng::Texture> Load(const std::string& path);

}  // namespace GamePlayResources
