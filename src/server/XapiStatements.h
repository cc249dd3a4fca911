#pragma once
// The xAPI statements a stored run makes for a learning record store: one "answered" per
// question the trainee answered (a choice interaction with its verdict and response) and one
// "completed" for the module, with passed or failed and the scaled score. Every statement's id is
// a name-based UUID of the run's identity, so a statement sent twice is stored once.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "server/Questions.h"
#include "server/ResultsStore.h"

namespace trainer::server {

struct XapiSite {
  // The site's address: the trainees' accounts are on it and the activities' ids begin with it.
  std::string homePage = "http://127.0.0.1:8080/";
  double passMark = 0.8;  // the scaled score from which a module is passed
};

// The score a module shows "out of": the restaurant's 100, the interview's three questions,
// the item selection's 21 items; 0 for a module it does not know.
int fullMarks(std::string_view module);

// Every statement of `run`, answers first, as a JSON array.
nlohmann::json xapiStatements(const StoredRun& run, const QuestionTexts& texts, const XapiSite& site);

}  // namespace trainer::server
