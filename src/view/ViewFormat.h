#pragma once
// The view and the input as they lie in wasm memory: flat records of 32-bit words that the page
// reads and writes through a Uint32Array and a Float32Array over the module's memory, without
// allocating. Every offset is defined here once; the page learns them at start-up from
// trainer_view_layout(), a JSON text built from the same lists.
//
// Field types: "u32" unsigned integers, "f32" floats, "str" string ids (u32, see below), "mat" 16
// floats of a column-major 4x4 world matrix, "point" a world vector (x, y, z), "quat" a rotation
// (x, y, z, w), "enum" a value of the named enum and "bits" a mask of the named enum's bits. The
// published layout names every field's offset, word count and type, and every enum's values, so
// the page needs no list of its own.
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

inline constexpr std::uint32_t kViewVersion = 2;

// ---- enums: X(name, value) lists. Bit lists give the bit's index; the layout publishes the mask.
#define TRAINER_VIEW_MESH_SHAPES(X) X(sphere, 0) X(box, 1) X(sidesMask, 2)
#define TRAINER_VIEW_ALIGN_X(X) X(left, 0) X(centre, 1) X(right, 2)
#define TRAINER_VIEW_ALIGN_Y(X) X(top, 0) X(middle, 1) X(bottom, 2)
#define TRAINER_VIEW_CONTROLLERS(X) X(none, 0) X(leftRemote, 1) X(rightRemote, 2) X(touchpad, 3) X(gamepad, 4)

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

// ---- fields: X(name, words, type)

// The header, at trainer_view().
#define TRAINER_VIEW_HEADER(X)                                                                              \
  X(version, 1, u32)       /* kViewVersion */                                                               \
  X(frame, 1, u32)         /* host frames run so far */                                                     \
  X(time, 1, f32)          /* host scene time, seconds */                                                   \
  X(recordCount, 1, u32)   /* drawables, in scene order (depth first, survivors last) */                    \
  X(records, 1, u32)       /* byte pointer of the first record */                                           \
  X(recordWords, 1, u32)   /* words per record */                                                           \
  X(stringCount, 1, u32)   /* entries of the string table */                                                \
  X(strings, 1, u32)       /* byte pointer of the string table */                                           \
  X(stringWords, 1, u32)   /* words per string table entry */                                               \
  X(sceneRevision, 1, u32) /* changes whenever another scene takes effect */                                \
  X(sceneName, 1, str)                                                                                      \
  X(pointerFlags, 1, PointerFlags)                                                                          \
  X(pointerOrigin, 3, point) /* the UI pointer ray of this frame */                                         \
  X(pointerHit, 3, point)    /* where it meets the hovered control (pointerFlag hit) */                     \
  X(hoveredId, 1, u32)       /* record id of the hovered control, 0 for none */                             \
  X(cameraFlags, 1, CameraFlags)                                                                            \
  X(camera, 16, mat)     /* the main camera object's world matrix; without one (cameraFlag present off) the \
                            viewpoint, at the centre of the first sphere round the viewer */                \
  X(refreshRate, 1, f32) /* the display rate the scripts last asked for, Hz; 0 for none */                  \
  X(background, 4, f32)  /* the colour where nothing is drawn */

// Every record starts with these words; the payload that follows depends on the kind.
#define TRAINER_VIEW_RECORD(X)                                                                     \
  X(kind, 1, DrawKind)                                                                             \
  X(flags, 1, RecordFlags)                                                                         \
  X(id, 1, u32)      /* stable while the component lives; never reused */                          \
  X(alpha, 1, f32)   /* product of the alphas of the enclosing panel groups */                     \
  X(path, 1, str)    /* object path, "Canvas/1/Greet and smile" */                                 \
  X(matrix, 16, mat) /* world matrix; for UI elements it maps the unit square (-0.5..0.5) onto the \
                        element's world rectangle (size 0 off every canvas), its z axis the        \
                        rectangle's forward axis, away from the reader */                          \
  X(payload, 19, payload)

// A panel group, in the colour it is drawn in (the host's backdrop when the content gives none). Every UI
// payload has its rectangle's width and height, in metres.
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
#define TRAINER_VIEW_TEXT(X)       \
  X(text, 1, str)                  \
  X(color, 4, f32)                 \
  X(fontSize, 1, f32) /* metres */ \
  X(alignX, 1, AlignX)             \
  X(alignY, 1, AlignY)             \
  X(width, 1, f32)                 \
  X(height, 1, f32)

// A mesh renderer. A sphere is one of the spheres round the viewer, seen from inside: a radius of
// 1 m under its matrix, so the larger of two spheres lies behind the smaller. A sides mask is such
// a sphere with a window open at the front (+z under its matrix): 100 degrees wide and 60 high,
// centred on the horizon; it hides only the sides of what lies behind. A box (a prop with a box
// collider) is `size` metres along the unit axes of its matrix, centred on the matrix's origin.
// Colours are the material's "_Tint" and "_Color" (recordFlag hasTint/hasColor say whether it has
// them).
#define TRAINER_VIEW_MESH(X) \
  X(tint, 4, f32)            \
  X(color, 4, f32)           \
  X(shape, 1, MeshShape)     \
  X(size, 3, f32) /* a box's size, metres */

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

// A line renderer.
#define TRAINER_VIEW_LINE(X) \
  X(start, 3, point)         \
  X(end, 3, point)           \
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

// A picture in its rectangle: `image` relative to the content folder, tinted by `color`. A file
// that will not load shows a stand-in card with its name.
#define TRAINER_VIEW_IMAGE(X) \
  X(image, 1, str)            \
  X(color, 4, f32)            \
  X(width, 1, f32)            \
  X(height, 1, f32)

// The drawable kinds: K(name, value, room, record struct, field list, the component types drawn
// as it). `room` is ui for an element that lies on a canvas (its matrix maps the unit square onto
// its rectangle) and world for the rest. Component types match exactly: a script deriving from
// one is not drawn as it.
#define TRAINER_VIEW_KIND_TABLE(K)                                                \
  K(panel, 1, ui, PanelRecord, TRAINER_VIEW_PANEL, PanelGroup)                    \
  K(control, 2, ui, ControlRecord, TRAINER_VIEW_CONTROL, Button, Toggle)          \
  K(text, 3, ui, TextRecord, TRAINER_VIEW_TEXT, TextLabel)                        \
  K(mesh, 4, world, MeshRecord, TRAINER_VIEW_MESH, MeshRenderer, Renderer)        \
  K(video, 5, world, VideoRecord, TRAINER_VIEW_VIDEO, ClipPlayer)                 \
  K(line, 6, world, LineRecord, TRAINER_VIEW_LINE, LineRenderer)                  \
  K(reticle, 7, world, ReticleRecord, TRAINER_VIEW_RETICLE, SpriteRenderer)       \
  K(particles, 8, world, ParticlesRecord, TRAINER_VIEW_PARTICLES, ParticleEffect) \
  K(sound, 9, world, SoundRecord, TRAINER_VIEW_SOUND, SoundSource)                \
  K(image, 10, ui, ImageRecord, TRAINER_VIEW_IMAGE, ImagePanel)

// The input record at trainer_input(), written by the page before each trainer_frame().
// Positions and rotations are local to the parent of the object they move.
// Clips: with inputFlag clipsByPage the page plays the clips on elements of its own, and a player
// is prepared only once the page lists its video record's id in readyVideos (its element can play
// through, or its file will not load), or a few seconds into its preparation without a word. The
// page lists the clips whose record is not yet prepared; the list counts for one frame.
#define TRAINER_VIEW_INPUT(X)                                        \
  X(flags, 1, InputFlags)                                            \
  X(activeController, 1, Controller)                                 \
  X(pointerOrigin, 3, point) /* world */                             \
  X(pointerDirection, 3, point)                                      \
  X(headPosition, 3, point) /* the camera object's */                \
  X(headRotation, 4, quat)                                           \
  X(leftPosition, 3, point) /* the left hand anchor's */             \
  X(leftRotation, 4, quat)                                           \
  X(rightPosition, 3, point)                                         \
  X(rightRotation, 4, quat)                                          \
  X(readyVideoCount, 1, u32) /* entries of readyVideos this frame */ \
  X(readyVideos, 8, u32)     /* video record ids whose clip the page can play (inputFlag clipsByPage) */

// Entries of the string table.
#define TRAINER_VIEW_STRING_ENTRY(X) X(pointer, 1, u32) X(length, 1, u32) X(revision, 1, u32)

// Every enum and bit list but DrawKind (the kind table's), by the name the layout publishes:
// E(Name, list, enum or bits).
#define TRAINER_VIEW_ENUM_TABLE(E)                  \
  E(MeshShape, TRAINER_VIEW_MESH_SHAPES, enum)      \
  E(AlignX, TRAINER_VIEW_ALIGN_X, enum)             \
  E(AlignY, TRAINER_VIEW_ALIGN_Y, enum)             \
  E(Controller, TRAINER_VIEW_CONTROLLERS, enum)     \
  E(RecordFlags, TRAINER_VIEW_RECORD_FLAGS, bits)   \
  E(PointerFlags, TRAINER_VIEW_POINTER_FLAGS, bits) \
  E(CameraFlags, TRAINER_VIEW_CAMERA_FLAGS, bits)   \
  E(InputFlags, TRAINER_VIEW_INPUT_FLAGS, bits)

// ---- what each field type is: its name in the layout, its word count (0: any) and, for "enum"
// and "bits", the enum it takes its values from
struct FieldType {
  const char* type;
  std::uint32_t words;
  const char* of = nullptr;
  bool isString = false;
};
namespace field {
inline constexpr FieldType u32{"u32", 0};
inline constexpr FieldType f32{"f32", 0};
inline constexpr FieldType str{"str", 1, nullptr, true};
inline constexpr FieldType mat{"mat", 16};
inline constexpr FieldType point{"point", 3};
inline constexpr FieldType quat{"quat", 4};
inline constexpr FieldType payload{"payload", 0};
inline constexpr FieldType DrawKind{"enum", 1, "DrawKind"};
#define TRAINER_VIEW_FIELD_ENUM(Name, list, type) inline constexpr FieldType Name{#type, 1, #Name};
TRAINER_VIEW_ENUM_TABLE(TRAINER_VIEW_FIELD_ENUM)
#undef TRAINER_VIEW_FIELD_ENUM
}  // namespace field

// ---- the offsets, in words, generated from the lists above
#define TRAINER_VIEW_OFFSET(name, words, type) name, name##End_ = name + (words)-1,
#define TRAINER_VIEW_BIT(name, bit) name = 1u << (bit),
#define TRAINER_VIEW_VALUE(name, value) name = (value),

struct Header {
  enum : std::uint32_t { TRAINER_VIEW_HEADER(TRAINER_VIEW_OFFSET) words };
};
struct Record {
  enum : std::uint32_t { TRAINER_VIEW_RECORD(TRAINER_VIEW_OFFSET) words };
};
struct Input {
  enum : std::uint32_t { TRAINER_VIEW_INPUT(TRAINER_VIEW_OFFSET) words };
};
struct StringEntry {
  enum : std::uint32_t { TRAINER_VIEW_STRING_ENTRY(TRAINER_VIEW_OFFSET) words };
};

// A kind's payload offsets count from the start of the record.
#define TRAINER_VIEW_STRING_COUNT(name, words, type) +(field::type.isString ? 1u : 0u)
#define TRAINER_VIEW_PAYLOAD(kind, value, room, Name, LIST, ...)                                        \
  struct Name {                                                                                         \
    enum : std::uint32_t {                                                                              \
      payloadStart_ = static_cast<std::uint32_t>(Record::payload) - 1,                                  \
      LIST(TRAINER_VIEW_OFFSET) payloadEnd_                                                             \
    };                                                                                                  \
    /* string fields, each with a string id of its own per record */                                    \
    static constexpr std::uint32_t strings = 0 LIST(TRAINER_VIEW_STRING_COUNT);                         \
    static_assert(static_cast<std::uint32_t>(payloadEnd_) <= static_cast<std::uint32_t>(Record::words), \
                  #Name " overflows the record");                                                       \
  };
TRAINER_VIEW_KIND_TABLE(TRAINER_VIEW_PAYLOAD)
#undef TRAINER_VIEW_PAYLOAD
#undef TRAINER_VIEW_STRING_COUNT

#define TRAINER_VIEW_KIND_ENUM(kind, value, ...) kind = (value),
enum class DrawKind : std::uint32_t { TRAINER_VIEW_KIND_TABLE(TRAINER_VIEW_KIND_ENUM) };
#undef TRAINER_VIEW_KIND_ENUM
enum class MeshShape : std::uint32_t { TRAINER_VIEW_MESH_SHAPES(TRAINER_VIEW_VALUE) };
enum class AlignX : std::uint32_t { TRAINER_VIEW_ALIGN_X(TRAINER_VIEW_VALUE) };
enum class AlignY : std::uint32_t { TRAINER_VIEW_ALIGN_Y(TRAINER_VIEW_VALUE) };
enum class Controller : std::uint32_t { TRAINER_VIEW_CONTROLLERS(TRAINER_VIEW_VALUE) };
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

// The layout as JSON: {"version":2, "header":{"words":N,"fields":{"frame":{"at":1,"words":1,
// "type":"u32"},...}}, "record":{...}, "input":{...}, "stringEntry":{...},
// "kinds":{"panel":{"value":1,"room":"ui","fields":{...}},...}, "enums":{"DrawKind":{"type":"enum",
// "values":{"panel":1,...}},"RecordFlags":{"type":"bits","values":{"shown":1,...}},...}}.
// Offsets are in words from the start of the header, record or input record; an "enum" or "bits"
// field names its enum in "of".
std::string viewLayoutJson();

}  // namespace trainer::web
