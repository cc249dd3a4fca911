#pragma once
#include <string>

#include "platform/Color.h"
#include "platform/Component.h"

namespace trainer {

// A picture filling its UI rectangle: `image` names a file of the content folder
// ("media/images/chair.png"), drawn tinted by `color` (white shows it as it is).
class ImagePanel : public Component {
 public:
  std::string image;
  Color color{1, 1, 1, 1};
};

}  // namespace trainer
