#pragma once
// The logic of `trainer check` and `trainer inspect`, so the program only parses its options.
#include <iosfwd>
#include <string>

#include "content/Content.h"

namespace trainer {
class Host;
class MediaProbe;
class TypeRegistry;
}  // namespace trainer

namespace trainer::content {

// Prints every error and warning of the content folder, one a line, then a count. 0 when there is
// no error (warnings alone pass), else 2.
// Videos are measured with `media`.
int runCheck(const std::string& dir, std::ostream& out, const MediaProbe& media,
             const TypeRegistry& types = bundledTypes());

// Installs the content on `host`, starts the scene named `scene` (a name, or else a build index),
// and prints its tree once its scripts have started. 2, with a message on `err`, when the scene
// is unknown or has errors.
int runInspect(Host& host, const Content& content, const std::string& scene, bool json, std::ostream& out,
               std::ostream& err);

}  // namespace trainer::content
