/*
 * Tests how content's media files are checked and made. The first two tests call checkMedia on a
 * temporary folder and compare the single issue's full text, place included. The last runs
 * scripts/gen-media three times over one folder and uses runCheck and FfprobeMediaProbe to judge
 * the result: first everything is made, then nothing, then the one video whose declared length
 * changed. Those steps build on each other, because the files of one run are what the next one
 * finds.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ContentFixture.h"
#include "content/Commands.h"
#include "content/MediaCheck.h"
#include "native/FfprobeMediaProbe.h"

namespace trainer::testing {
namespace {

namespace fs = std::filesystem;
using content::Issue;

const char* const kSoundScene = R"({"objects": [
  {"name": "Sounds", "children": [
    {"name": "Bell", "components": [{"type": "SoundSource", "fields": {"sound": "media/bell.ogg"}}]}
  ]}
]})";

struct MediaCase {
  const char* what;
  const char* sound;  // the SoundSource's file
  // Runs after the scene and an empty media folder have been written; outside is a second
  // temporary folder for files that links lead to.
  std::function<void(const fs::path& folder, const fs::path& outside)> setUp;
  const char* message;  // empty: no issue
};

TEST(MediaCheck, EachNamedSoundIsARegularFileInsideTheFolder) {
  // The files hold just the letters "ogg" and still pass, so the check judges the path and the
  // kind of file, not the sound in it. Of the two missing files, only the one under media/ gets
  // the hint about the script.
  const MediaCase cases[] = {
      {"a regular file", "media/bell.ogg",
       [](const fs::path& f, const fs::path&) { std::ofstream(f / "media/bell.ogg") << "ogg"; }, ""},
      {"a link to a file inside", "media/bell.ogg",
       [](const fs::path& f, const fs::path&) {
         std::ofstream(f / "media/real.ogg") << "ogg";
         // A relative link is resolved from the folder it lies in, so this leads to
         // media/real.ogg.
         fs::create_symlink("real.ogg", f / "media/bell.ogg");
       },
       ""},
      {"missing", "media/bell.ogg", [](const fs::path&, const fs::path&) {},
       "\"media/bell.ogg\" is missing; the stand-in media is made by scripts/gen-media"},
      {"missing, an author's own path", "sfx/bell.ogg", [](const fs::path&, const fs::path&) {},
       "\"sfx/bell.ogg\" is missing"},
      {"a directory", "media/bell.ogg",
       [](const fs::path& f, const fs::path&) { fs::create_directories(f / "media/bell.ogg"); },
       "\"media/bell.ogg\" is a directory, not a file"},
      {"a link leaving the folder", "media/bell.ogg",
       [](const fs::path& f, const fs::path& out) {
         std::ofstream(out / "bell.ogg") << "ogg";
         // The file at the other end exists, so the issue is about where the link leads and not
         // about a missing file.
         fs::create_symlink(out / "bell.ogg", f / "media/bell.ogg");
       },
       "\"media/bell.ogg\" is a link that leads out of the content folder"},
      {"a linked folder leaving the folder", "linked/bell.ogg",
       [](const fs::path& f, const fs::path& out) {
         std::ofstream(out / "bell.ogg") << "ogg";
         // Here bell.ogg itself is an ordinary file and the link is the folder above it; looking
         // at the last part of the path alone would miss that.
         fs::create_directory_symlink(out, f / "linked");
       },
       "\"linked/bell.ogg\" is a link that leads out of the content folder"},
      {"a FIFO", "media/bell.ogg",
       [](const fs::path& f, const fs::path&) {
         // Opening a FIFO for reading waits for a writer, so the check has to tell by the file's
         // type before it opens anything.
         ASSERT_EQ(::mkfifo((f / "media/bell.ogg").c_str(), 0600), 0);
       },
       "\"media/bell.ogg\" is not a regular file"},
      {"a path out of the folder", "../bell.ogg", [](const fs::path&, const fs::path&) {},
       "\"../bell.ogg\" is a path that leaves the content folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ContentDir folder, outside;
    folder.write("scenes.json",
                 R"({"scenes": [{"index": 0, "name": "Test", "file": "scenes/test.json"}], "clips": []})");
    std::string scene = kSoundScene;
    // 14 is the length of "media/bell.ogg", the text being replaced.
    scene.replace(scene.find("media/bell.ogg"), 14, c.sound);
    folder.write("scenes/test.json", scene);
    // An ofstream does not create folders, so without this the cases that write into media would
    // silently make no file.
    fs::create_directories(fs::path(folder.dir) / "media");
    c.setUp(folder.dir, outside.dir);

    const std::vector<Issue> issues = content::checkMedia(folder.dir, FfprobeMediaProbe());
    if (!*c.message) {
      // The streamed part is evaluated only on failure, so front() is not called on an empty list.
      EXPECT_TRUE(issues.empty()) << issues.front().format();
      continue;
    }
    // One fault gives one issue; the assert also guards the index below.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, Issue::Severity::Error);
    EXPECT_EQ(issues[0].format(),
              "scenes/test.json:3:72: error: Sounds/Bell: field 'sound': " + std::string(c.message));
  }
}

TEST(MediaCheck, AMissingVideoIsAnErrorAtItsClip) {
  ContentDir folder;
  // The standard folder names a video for Intro but does not hold the file, so nothing has to be
  // removed first.
  folder.standard(R"({"objects": []})");
  const std::vector<Issue> issues = content::checkMedia(folder.dir, FfprobeMediaProbe());
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].format(),
            "scenes.json:7:39: error: field 'video': clip \"Intro\": \"video/intro.mp4\" is missing");
}

// A folder of two clips (one an idle loop), one with no video, a voice-over and the music.
void writeSmallContent(const ContentDir& folder, double doorLength) {
  // Default stream formatting writes 2.5 as 2.5 and 3.0 as 3, both valid JSON numbers.
  std::ostringstream list;
  list << R"({"scenes": [{"index": 0, "name": "Hall", "file": "scenes/hall.json"}], "clips": [
    {"name": "Door", "length": )"
       << doorLength << R"(, "video": "media/video/door.webm"},
    {"name": "Idle Loop Hall", "length": 2.0, "video": "media/video/hall.webm"},
    {"name": "Unfilmed", "length": 1.0}
  ]})";
  // Only the two JSON files are written, so calling this again leaves media already made in place.
  folder.write("scenes.json", list.str());
  folder.write("scenes/hall.json", R"({"objects": [
    {"name": "Music", "components": [{"type": "SoundSource", "fields": {"sound": "media/music/theme.ogg", "loop": true}}]},
    {"name": "VO_1", "components": [{"type": "SoundSource", "fields": {"sound": "media/vo/vo_1.ogg"}}]},
    {"name": "Canvas", "components": [{"type": "UiCanvas"}], "children": [
      {"name": "1", "children": [
        {"name": "Question", "components": [{"type": "TextLabel", "fields": {"text": "Which door do you open?"}}]}
      ]}
    ]}
  ]})");
}

// The generator's exit status; its standard output goes to `log`.
int generate(const ContentDir& folder, const fs::path& log) {
  // Errors follow the output into the log, and input comes from /dev/null so that the script
  // cannot wait for the terminal.
  const std::string cmd = std::string("'") + TRAINER_SOURCE_DIR + "/scripts/gen-media' --jobs 2 --content '" +
                          folder.dir + "' >'" + log.string() + "' 2>&1 </dev/null";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. A script ended by a signal gives -1,
  // which no exit code equals.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lastLine(const std::string& text) {
  const auto end = text.find_last_not_of('\n');
  const auto start = text.rfind('\n', end);
  // For "a\nb\n", end is 2 and start is 1, which gives "b". With a single line, start is npos and
  // the unsigned subtraction wraps to end + 1, the full length. Empty text gives an empty line.
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(MediaGenerator, MakesEveryFileAtItsDeclaredLengthAndRemakesOnlyWhatChanged) {
  // The log lies in a folder of its own, so it does not become part of the content being checked.
  ContentDir folder, logs;
  const fs::path log = fs::path(logs.dir) / "log";
  writeSmallContent(folder, 2.5);
  ASSERT_EQ(generate(folder, log), 0) << logs.read("log");

  for (const auto& [file, length] :
       {std::pair{"media/video/door.webm", 2.5}, {"media/video/hall.webm", 2.0}}) {
    SCOPED_TRACE(file);
    VideoFacts facts;
    ASSERT_EQ(FfprobeMediaProbe().probeVideo((fs::path(folder.dir) / file).string(), facts),
              MediaProbe::Answer::Read);
    EXPECT_NEAR(facts.duration, length, 1e-3);
    EXPECT_EQ(facts.width, 2048);
    EXPECT_EQ(facts.height, 1024);
  }
  for (const char* sound : {"media/vo/vo_1.ogg", "media/music/theme.ogg"})
    EXPECT_GT(fs::file_size(fs::path(folder.dir) / sound), 1000u) << sound;
  std::ostringstream clean;
  EXPECT_EQ(content::runCheck(folder.dir, clean, FfprobeMediaProbe(), probeTypes()), 0);
  // Exit code 0 still allows warnings, as the stale video below shows, so the summary line is
  // compared too.
  EXPECT_EQ(lastLine(clean.str()), folder.dir + ": 0 errors, 0 warnings") << clean.str();

  ASSERT_EQ(generate(folder, log), 0) << logs.read("log");
  // Four files are two videos and two sounds; the clip "Unfilmed" names no video and is not
  // counted.
  EXPECT_NE(lastLine(logs.read("log")).find("0 made, 4 up to date, 0 removed, 0 failed"), std::string::npos)
      << logs.read("log");

  // A longer clip: check warns until the generator remakes that one file.
  writeSmallContent(folder, 3.0);
  std::ostringstream stale;
  EXPECT_EQ(content::runCheck(folder.dir, stale, FfprobeMediaProbe(), probeTypes()), 0);
  // Column 35 is where the key "video" starts once the length is written as 3; with 2.5 it would
  // be 37. The 2.500 s is measured from the video of the first run.
  EXPECT_NE(
      stale.str().find("scenes.json:2:35: warning: field 'video': clip \"Door\": the video lasts 2.500 s, "
                       "the clip's length is 3 s; the timeline uses the length\n"),
      std::string::npos)
      << stale.str();
  EXPECT_NE(stale.str().find("0 errors, 1 warning\n"), std::string::npos) << stale.str();
  ASSERT_EQ(generate(folder, log), 0) << logs.read("log");
  // Only door.webm depended on the changed length, so the other three files are kept.
  EXPECT_NE(lastLine(logs.read("log")).find("1 made, 3 up to date"), std::string::npos) << logs.read("log");
  VideoFacts longer;
  ASSERT_EQ(FfprobeMediaProbe().probeVideo(folder.dir + "/media/video/door.webm", longer),
            MediaProbe::Answer::Read);
  EXPECT_NEAR(longer.duration, 3.0, 1e-3);
}

}  // namespace
}  // namespace trainer::testing
