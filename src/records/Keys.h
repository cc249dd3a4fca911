#pragma once
// The stored progress keys: the one table of what every module keeps in the PrefStore. The
// other subsystem folders include this header and nothing else of records/.
#include <array>
#include <string_view>

namespace trainer::keys {

// ---- Restaurant module
// integer; reset to 0 when the restaurant controller is created and by Initializer
inline constexpr std::string_view TamwickScore = "TamwickScore";
// string; the typed initials; never reset by name
inline constexpr std::string_view TamwickInitials = "TamwickInitials";
// integers; the run clock at the scenario end; reset to 0 when the controller is created
inline constexpr std::string_view TamwickTimeSec = "TamwickTimeSec";
inline constexpr std::string_view TamwickTimeMin = "TamwickTimeMin";
// integer; 1 once this run's answers were sent; reset to 0 when the controller is created
inline constexpr std::string_view ScoreUploaded = "ScoreUploaded";
// string; "Correct" or "Incorrect"; reset to "Incorrect" when the controller is created
inline constexpr std::string_view BonusQuestion = "Bonus Question";
inline constexpr std::string_view BonusIncorrect = "Incorrect";
inline constexpr std::string_view BonusCorrect = "Correct";
// strings; answer records of the question panels "1" to "19", reset to "" when the controller
// is created. "1A" is never reset by name.
inline constexpr std::array<std::string_view, 19> NumberedQuestions{
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
inline constexpr std::string_view QuestionOneA = "1A";
// The answer records in upload order: "1", "1A", "2" ... "19".
inline constexpr std::array<std::string_view, 20> UploadedQuestions{"1",  "1A", "2",  "3",  "4",  "5",  "6",
                                                                    "7",  "8",  "9",  "10", "11", "12", "13",
                                                                    "14", "15", "16", "17", "18", "19"};
// integer; 1 while the restaurant's end was reached by the author's shortcut rather than a played
// run, so that the run is neither saved nor uploaded; deleted when the restaurant scene starts
inline constexpr std::string_view TamwickTestRun = "TamwickTestRun";

// ---- Interview module
inline constexpr std::string_view InterviewScore = "InterviewScore";  // integer
// string; the bundled initials scene stores the typed initials here as well (TextToPref)
inline constexpr std::string_view PlayerInitialsCYOA = "PlayerInitialsCYOA";
inline constexpr std::string_view InterviewTimeSec = "interviewTimeSec";  // integer
inline constexpr std::string_view InterviewTimeMin = "interviewTimeMin";  // integer

// ---- Item-selection activity
inline constexpr std::string_view ChairTime = "ChairTime";                                    // string, mm:ss
inline constexpr std::string_view WindowTime = "WindowTime";                                  // string, mm:ss
inline constexpr std::string_view ElectronicsTime = "ElectronicsTime";                        // string, mm:ss
inline constexpr std::string_view SafetyTime = "SafetyTime";                                  // string, mm:ss
inline constexpr std::string_view ItemSelectTimeSec = "itemSelectTimeSec";                    // integer
inline constexpr std::string_view ItemSelectTimeMin = "itemSelectTimeMin";                    // integer
inline constexpr std::string_view ItemSelectionSectionScores = "itemSelectionSectionScores";  // string, grows
inline constexpr std::string_view ItemSelectionAllScores = "itemSelectionAllScores";          // string, grows
inline constexpr std::string_view PointAndClickScore = "PointAndClickScore";                  // integer

// ---- Files in the data directory (the path is the data path text followed by the name)
inline constexpr std::string_view InterviewResultsFile = "Saved_Information_InterviewModule.csv";
inline constexpr std::string_view TamwickResultsFile = "Saved_Information_TamwickModule.csv";

}  // namespace trainer::keys
