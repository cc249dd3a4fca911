#pragma once
// The view and the input as they lie in wasm memory: flat records of 32-bit words that the page
// reads and writes through a Uint32Array and a Float32Array over the module's memory, without
// allocating. Every offset is defined here once; the page learns them at start-up from
// trainer_view_layout(), a JSON text built from the same lists.
//
// Word types: "u32" fields are unsigned integers, "f32" fields are floats, "str" fields are string
// ids (u32, see below), "mat" fields are 16 floats of a column-major 4x4 matrix.
//
// Strings. A string id indexes the string table (header field `strings`, `stringCount` entries of
// `stringWords` words each): byte pointer, byte length and a revision (u32). A revision changes
// whenever the bytes of that id change, so the page decodes a string again only when its revision
// differs from the one it last decoded. Id 0 is the empty string. Bytes are UTF-8, not terminated.
//
// Space. World coordinates are the host's: metres, x right, y up, z forward (a left-handed frame:
// an unturned object faces +z). A right-handed renderer that looks down -z mirrors z.
//
// Memory. The module's memory can grow; a grown memory has a new buffer, and typed arrays over the
// old one read nothing. The page rebuilds its arrays when the memory's buffer changes, and reads
// the record and string pointers from the header every frame.
#include <cstdint>
#include <string>

namespace trainer::web {

inline constexpr std::uint32_t kViewVersion = 1;

// X(name, words, type)

// The header, at trainer_view().
#define TRAINER_VIEW_HEADER(X)                                                               \
  X(version, 1, u32)       /* kViewVersion */                                                \
  X(frame, 1, u32)         /* host frames run so far */                                      \
  X(time, 1, f32)          /* host scene time, seconds */                                    \
  X(recordCount, 1, u32)   /* drawables, in scene order (depth first, survivors last) */     \
  X(records, 1, u32)       /* byte pointer of the first record */                            \
  X(recordWords, 1, u32)   /* words per record */                                            \
  X(stringCount, 1, u32)   /* entries of the string table */                                 \
  X(strings, 1, u32)       /* byte pointer of the string table */                            \
  X(stringWords, 1, u32)   /* words per string table entry */                                \
  X(sceneRevision, 1, u32) /* changes whenever another scene takes effect */                 \
  X(sceneName, 1, str)                                                                       \
  X(pointerFlags, 1, u32)  /* pointerFlag bits */                                            \
  X(pointerOrigin, 3, f32) /* the UI pointer ray of this frame, world */                     \
  X(pointerHit, 3, f32)    /* where it meets the hovered control (pointerFlag hit), world */ \
  X(hoveredId, 1, u32)     /* record id of the hovered control, 0 for none */                \
  X(cameraFlags, 1, u32)   /* cameraFlag bits */                                             \
  X(camera, 16, mat)       /* the main camera object's world matrix (cameraFlag present) */  \
  X(refreshRate, 1, f32)   /* the display rate the scripts last asked for, Hz; 0 for none */

// Every record starts with these words; the payload that follows depends on the kind.
#define TRAINER_VIEW_RECORD(X)                                                                     \
  X(kind, 1, u32)    /* a DrawKind */                                                              \
  X(flags, 1, u32)   /* recordFlag bits */                                                         \
  X(id, 1, u32)      /* stable while the component lives; never reused */                          \
  X(alpha, 1, f32)   /* product of the alphas of the enclosing panel groups */                     \
  X(path, 1, str)    /* object path, "Canvas/1/Greet and smile" */                                 \
  X(matrix, 16, mat) /* world matrix; for UI elements it maps the unit square (-0.5..0.5) onto the \
                        element's world rectangle (size 0 off every canvas), its z axis the        \
                        rectangle's forward axis, away from the reader */                          \
  X(payload, 19, u32)

// A panel group. Its colour is all 0 when the content gives none (the renderer's backdrop). Every
// UI payload has its rectangle's width and height, in metres, at the same offsets.
#define TRAINER_VIEW_PANEL(X)   \
  X(color, 4, f32)              \
  X(width, 1, f32) /* metres */ \
  X(height, 1, f32)

// A button or toggle; the tint is the one shown in its current state (the state bits say which).
#define TRAINER_VIEW_CONTROL(X) \
  X(tint, 4, f32)               \
  X(width, 1, f32)              \
  X(height, 1, f32)

// A text label inside its rectangle.
#define TRAINER_VIEW_TEXT(X)                          \
  X(text, 1, str)                                     \
  X(color, 4, f32)                                    \
  X(fontSize, 1, f32) /* metres */                    \
  X(alignX, 1, u32)   /* 0 left, 1 centre, 2 right */ \
  X(alignY, 1, u32)   /* 0 top, 1 middle, 2 bottom */ \
  X(width, 1, f32)                                    \
  X(height, 1, f32)

// A mesh renderer. A sphere (shape 0) is one of the spheres round the viewer, seen from inside: a
// radius of 1 m under its matrix, so the larger of two spheres lies behind the smaller. A sides
// mask (shape 2) is such a sphere with a window open at the front (+z under its matrix): 100
// degrees wide and 60 high, centred on the horizon; it hides only the sides of what lies behind.
// A box (shape 1, a prop with a box collider) is `size` metres along the unit axes of its matrix,
// centred on the matrix's origin. Colours are the material's "_Tint" and "_Color" (recordFlag
// hasTint/hasColor say whether it has them).
#define TRAINER_VIEW_MESH(X)                           \
  X(tint, 4, f32)                                      \
  X(color, 4, f32)                                     \
  X(shape, 1, u32) /* 0 sphere, 1 box, 2 sides mask */ \
  X(size, 3, f32)  /* a box's size, metres */

// A clip player: the page plays `videoFile` (relative to the content folder) on the mesh record
// `surface` while the host's clip timing stays the timeline. A play starts over when `playCount`
// changes. No video file: the page shows a stand-in with the clip's name and position.
#define TRAINER_VIEW_VIDEO(X)       \
  X(clip, 1, str)                   \
  X(videoFile, 1, str)              \
  X(position, 1, f32) /* seconds */ \
  X(length, 1, f32)                 \
  X(playCount, 1, u32)              \
  X(surface, 1, u32) /* record id of the mesh it draws on, 0 none */

// A line renderer; points in world space.
#define TRAINER_VIEW_LINE(X) \
  X(start, 3, f32)           \
  X(end, 3, f32)             \
  X(startColor, 4, f32)      \
  X(endColor, 4, f32)        \
  X(width, 1, f32)

// A sprite renderer (the reticle).
#define TRAINER_VIEW_RETICLE(X) \
  X(sprite, 1, str)             \
  X(color, 4, f32)

// A particle effect: one burst each time `playCount` goes up.
#define TRAINER_VIEW_PARTICLES(X) X(playCount, 1, u32)

// A sound source: `file` relative to the content folder; a play starts over when `playCount`
// changes; recordFlag playing/looping.
#define TRAINER_VIEW_SOUND(X) \
  X(file, 1, str)             \
  X(playCount, 1, u32)

// The input record at trainer_input(), written by the page before each trainer_frame().
// Clips: with inputFlag clipsByPage the page plays the clips on elements of its own, and a player
// is prepared only once the page lists its video record's id in readyVideos (its element can play
// through, or its file will not load), or a few seconds into its preparation without a word. The
// page lists the clips whose record is not yet prepared; the list counts for one frame.
#define TRAINER_VIEW_INPUT(X)                                                                    \
  X(flags, 1, u32)            /* inputFlag bits */                                               \
  X(activeController, 1, u32) /* 0 none, 1 left remote, 2 right remote, 3 touchpad, 4 gamepad */ \
  X(pointerOrigin, 3, f32)    /* world */                                                        \
  X(pointerDirection, 3, f32)                                                                    \
  X(headPosition, 3, f32) /* local to the camera object's parent */                              \
  X(headRotation, 4, f32) /* quaternion x, y, z, w */                                            \
  X(leftPosition, 3, f32) /* local to the left hand anchor's parent */                           \
  X(leftRotation, 4, f32)                                                                        \
  X(rightPosition, 3, f32)                                                                       \
  X(rightRotation, 4, f32)                                                                       \
  X(readyVideoCount, 1, u32) /* entries of readyVideos this frame */                             \
  X(readyVideos, 8, u32)     /* video record ids whose clip the page can play (inputFlag clipsByPage) */

// Bit lists: X(name, bit).
#define TRAINER_VIEW_KINDS(X) \
  X(panel, 1)                 \
  X(control, 2) X(text, 3) X(mesh, 4) X(video, 5) X(line, 6) X(reticle, 7) X(particles, 8) X(sound, 9)

#define TRAINER_VIEW_RECORD_FLAGS(X)                                                       \
  X(shown, 0)        /* the object is active in the hierarchy and the component enabled */ \
  X(interactable, 1) /* control: clickable now */                                          \
  X(hovered, 2)      /* control: under the pointer */                                      \
  X(pressed, 3)      /* control: under the pointer with the button down */                 \
  X(toggle, 4)       /* control: a toggle */                                               \
  X(isOn, 5)         /* control: the toggle is on */                                       \
  X(wrap, 6)         /* text: wraps inside its rectangle */                                \
  X(hasTint, 7)      /* mesh */                                                            \
  X(hasColor, 8)     /* mesh */                                                            \
  X(prepared, 9)     /* video */                                                           \
  X(playing, 10)     /* video, sound */                                                    \
  X(looping, 11)     /* video, sound */                                                    \
  X(followsHead, 12) /* UI element on a canvas that turns with the head */                 \
  X(onCanvas, 13)    /* UI element: it lies on a canvas, so it has a rectangle */

#define TRAINER_VIEW_POINTER_FLAGS(X) X(given, 0) X(down, 1) X(hit, 2)

#define TRAINER_VIEW_CAMERA_FLAGS(X) X(present, 0) X(positionalTracking, 1)

#define TRAINER_VIEW_INPUT_FLAGS(X)                                                                      \
  X(pointer, 0)       /* pointerOrigin/Direction hold this frame's ray */                                \
  X(pointerDown, 1)   /* its button is down */                                                           \
  X(headsetOn, 2)     /* an immersive session runs (a change puts the headset on or takes it off) */     \
  X(leftConnected, 3) /* a left remote is tracked */                                                     \
  X(rightConnected, 4)                                                                                   \
  X(touchpadDown, 5) /* went down since the last frame */                                                \
  X(touchpadUp, 6)   /* went up since the last frame */                                                  \
  X(headPose, 7)     /* headPosition/Rotation hold the head's pose */                                    \
  X(leftPose, 8)                                                                                         \
  X(rightPose, 9)                                                                                        \
  X(clipsByPage, 10) /* the page plays the clips: a player is prepared once its id is listed as ready */ \
  X(headTracked, 11) /* headPosition is tracked (a headset); without it the head only turns */

// ---- the offsets, in words, generated from the lists above
#define TRAINER_VIEW_ENUM(name, words, type) name, name##End_ = name + (words)-1,
#define TRAINER_VIEW_BIT(name, bit) name = 1u << (bit),
#define TRAINER_VIEW_VALUE(name, value) name = (value),

struct Header {
  enum : std::uint32_t { TRAINER_VIEW_HEADER(TRAINER_VIEW_ENUM) words };
};
struct Record {
  enum : std::uint32_t { TRAINER_VIEW_RECORD(TRAINER_VIEW_ENUM) words };
};
#define TRAINER_VIEW_PAYLOAD(Name, LIST)                                                                \
  struct Name {                                                                                         \
    enum : std::uint32_t {                                                                              \
      payloadStart_ = static_cast<std::uint32_t>(Record::payload) - 1,                                  \
      LIST(TRAINER_VIEW_ENUM) payloadEnd_                                                               \
    };                                                                                                  \
    static_assert(static_cast<std::uint32_t>(payloadEnd_) <= static_cast<std::uint32_t>(Record::words), \
                  #Name " overflows the record");                                                       \
  };
TRAINER_VIEW_PAYLOAD(PanelRecord, TRAINER_VIEW_PANEL)
TRAINER_VIEW_PAYLOAD(ControlRecord, TRAINER_VIEW_CONTROL)
TRAINER_VIEW_PAYLOAD(TextRecord, TRAINER_VIEW_TEXT)
TRAINER_VIEW_PAYLOAD(MeshRecord, TRAINER_VIEW_MESH)
TRAINER_VIEW_PAYLOAD(VideoRecord, TRAINER_VIEW_VIDEO)
TRAINER_VIEW_PAYLOAD(LineRecord, TRAINER_VIEW_LINE)
TRAINER_VIEW_PAYLOAD(ReticleRecord, TRAINER_VIEW_RETICLE)
TRAINER_VIEW_PAYLOAD(ParticlesRecord, TRAINER_VIEW_PARTICLES)
TRAINER_VIEW_PAYLOAD(SoundRecord, TRAINER_VIEW_SOUND)
#undef TRAINER_VIEW_PAYLOAD

struct Input {
  enum : std::uint32_t { TRAINER_VIEW_INPUT(TRAINER_VIEW_ENUM) words };
};

// Entries of the string table.
struct StringEntry {
  enum : std::uint32_t { pointer, length, revision, words };
};

enum class DrawKind : std::uint32_t { TRAINER_VIEW_KINDS(TRAINER_VIEW_VALUE) };
struct RecordFlag {
  enum : std::uint32_t { TRAINER_VIEW_RECORD_FLAGS(TRAINER_VIEW_BIT) };
};
struct PointerFlag {
  enum : std::uint32_t { TRAINER_VIEW_POINTER_FLAGS(TRAINER_VIEW_BIT) };
};
struct CameraFlag {
  enum : std::uint32_t { TRAINER_VIEW_CAMERA_FLAGS(TRAINER_VIEW_BIT) };
};
struct InputFlag {
  enum : std::uint32_t { TRAINER_VIEW_INPUT_FLAGS(TRAINER_VIEW_BIT) };
};

// The layout as JSON: {"version":1, "header":{"version":0,...}, "record":{...}, "panel":{...},
// "control":{...}, ..., "input":{...}, "stringEntry":{...}, "kinds":{"panel":1,...},
// "recordFlags":{"shown":1,...}, "pointerFlags":{...}, "cameraFlags":{...}, "inputFlags":{...}}.
// Field values are word offsets from the start of the header, record or input record.
std::string viewLayoutJson();

}  // namespace trainer::web
