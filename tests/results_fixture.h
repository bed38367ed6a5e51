#pragma once
// Small result tables written the way the device writes them, for the results tests.
#include <string>
#include <vector>

namespace fishtap::testing {

struct TrialSpec {
    std::string description;
    std::string mode;  // "Fish Visual", ...
    std::string reactionTime;
    std::string response;  // "Hit", "omission error", "comission error", "correct reject"
    int trial;
    bool interrupted = false;
};

inline std::string TrialTableText(const std::vector<TrialSpec>& rows) {
    if (rows.empty()) return "";
    std::string text =
        "Type,Mode,StartingTime,ReactionTime,Response,Trial,upperLeft,middleLeft,lowerLeft,upperMiddle,"
        "middleMiddle,lowerMiddle,upperRight,middleRight,lowerRight,starTaps,Interrupted";
    for (const TrialSpec& r : rows) {
        const std::string starting = r.mode.find("Auditory") != std::string::npos ? "2" : "1.6";
        text += "\n" + r.description + "  ,  " + r.mode + "  ,  " + starting + "  ,  " + r.reactionTime +
                "  ,  " + r.response + "  ,  " + std::to_string(r.trial);
        for (int i = 0; i < 9; ++i) text += "  ,  0";
        text += "  ,  1  ,  " + std::string(r.interrupted ? "1" : "0");
    }
    return text;
}

// Rows of (Second, GSD x, y, z); the accelerometer columns repeat GSD with gravity on z.
struct MotionSpec {
    int second;
    std::string x, y, z;
};

inline std::string MotionTableText(const std::vector<MotionSpec>& rows) {
    if (rows.empty()) return "";
    std::string text = "Second,DataCounter,GSD_X,GSD_Y,GSD_Z,Acc_X,Acc_Y,Acc_Z";
    int counter = 0, last = -1;
    for (const MotionSpec& r : rows) {
        counter = r.second == last ? counter + 1 : 1;
        last = r.second;
        text += "\n" + std::to_string(r.second) + "  ,  " + std::to_string(counter) + "  ,  " + r.x +
                "  ,  " + r.y + "  ,  " + r.z + "  ,  " + r.x + "  ,  " + r.y + "  ,  -1";
    }
    return text;
}

}  // namespace fishtap::testing
