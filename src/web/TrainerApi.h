#pragma once
// The C entry points of the browser build. The page calls them through the module's exports
// (`Module._trainer_frame(...)`); every pointer is a byte offset into the module's memory. The
// records behind trainer_input() and trainer_view() are laid out as view/ViewFormat.h says, and
// trainer_view_layout() gives the same layout as JSON.
//
// A frame on the page: write the input record, call trainer_frame(elapsed), read the view.
#include <cstdint>

extern "C" {

// Starts the host on the content folder `contentDir` of the module's file system (the site's
// bundled content is at "/content"), with the upload endpoint `uploadUrl` ("": the one the site
// was built with, else "/api/runs" of the page's own origin; the endpoint rules of the native
// program apply), at the
// scene `scene` (a name or a build index; "" for the first scene). The store, the results files
// and the outbox live in the page's persistent storage. Returns 0, or 2 when the content cannot
// be run or the scene cannot start (trainer_last_error() says why; the lines are also logged).
// A second start replaces the running host.
int trainer_start(const char* contentDir, const char* uploadUrl, const char* scene);

// Whether the hosts started from now on show the controls for trainers and authors checking the
// content (the shortcut to the end, the log check); off until set.
void trainer_set_author_mode(int on);

// The input record the page fills before each frame (Input offsets). It starts with the
// headsetOn flag set and everything else 0; it keeps what the page wrote, frame to frame.
std::uint32_t* trainer_input();

// Runs one host frame of `elapsedSeconds` real time, capped at 0.1 s (a negative or non-finite
// time counts as 0), with the input record as it stands, then refills the view. The touchpad
// events of the input record are consumed. Returns 0; 1 when no host is running; 2 when a fault
// in a script stopped the host (trainer_last_error() says which; the next frame returns 1).
int trainer_frame(double elapsedSeconds);

// The view header (Header offsets); valid until the next trainer_frame or trainer_start.
const std::uint32_t* trainer_view();

// The record id of the front-most clickable control that the ray from (ox, oy, oz) along
// (dx, dy, dz), in the host's world, meets now; 0 for none. Asked between frames, it sees the
// rectangles of the frame just run, as the next frame's input step will.
std::uint32_t trainer_control_at(float ox, float oy, float oz, float dx, float dy, float dz);

// Presses the on-screen key whose label reads `label` (UTF-8) in the next frame, as the trainee's
// `type` does; returns the key's record id, 0 when no clickable key has that label.
std::uint32_t trainer_press_key(const char* label);
// The record id of the clickable key labelled `label` now, by the same rule; 0 for none.
std::uint32_t trainer_key_with_label(const char* label);

// The layout of the header, records and input record as a JSON text (see viewLayoutJson).
const char* trainer_view_layout();

// Why the last trainer_start failed, or why the host stopped; "" otherwise.
const char* trainer_last_error();

// What the page must show the trainee about its storage: that this run could not be kept (the
// storage refused a write), or, after a start, that the last run was not; "" when all is well.
const char* trainer_storage_note();

// Shuts the host down: scripts get their last calls and nothing is left half-written.
void trainer_stop();

// 1 while the active scene is one in which a module is under way (its scene list entry says
// "inModule"): a page that closes now leaves the trainee's run unfinished. 0 otherwise.
int trainer_in_module();

// The network is back (the page's `online` event): the outbox sends the forms that wait out a
// pause after a failure now rather than when the pause ends.
void trainer_network_back();

// ---- recordings of the runs that have ended (the trainee back at the first scene of the list)
// How many wait to be taken, oldest first.
int trainer_recordings();
// The oldest one's bytes and size (null and 0 when there is none), valid until it is taken.
const std::uint8_t* trainer_recording();
std::uint32_t trainer_recording_size();
// The identities its run's forms were sent under, comma-separated ("" when it sent none).
const char* trainer_recording_runs();
// The page has kept it: the next one becomes the oldest.
void trainer_recording_taken();

// ---- a recorded run played again, in place of a live one
// Checks the recording (`size` bytes at `bytes`, copied) and the content folder and starts it;
// 0, or 2 when it cannot be played (trainer_last_error() says why).
int trainer_replay_open(const std::uint8_t* bytes, std::uint32_t size, const char* contentDir);
// Plays until the run's time reaches `seconds` (from the start again, at full speed, when that lies
// behind), then refills the view. 0 while the recording goes on, 1 once it has ended with its
// outcome, 2 once the run has left it or it is damaged (trainer_replay_state() says how), 3 when
// no replay is open.
int trainer_replay_to(double seconds);
// Where the replay is, as JSON: {"time", "duration", "played", "frames", "scene", "verdict"
// ("playing", "matched", "diverged", "refused"), "message", "pointer": {"origin", "direction",
// "down", "gaze"} or null, "hit": {"point", "control"} or null}; positions in the host's world.
// Valid until the next call of this or trainer_replay_marks.
const char* trainer_replay_state();
// The time line's moments as JSON: [{"time", "control", "answer"}], answers being the clicks that
// stored something.
const char* trainer_replay_marks();
}
