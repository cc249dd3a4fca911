/*
 * Keeps the shown page and the two buttons in step: start shows page one with only the next button
 * enabled, and each handler swaps pages and sets the buttons to fit. No page number is stored. The
 * active page objects are the state, and the handlers ask them which page is showing.
 */
#include "flow/Page_Turner.h"

#include "platform/TypeRegistry.h"

namespace trainer {

namespace {
void show(const Ref<SceneObject>& page, bool shown) {
  if (page) page->setActive(shown);
}
void allow(const Ref<Button>& button, bool interactable) {
  if (button) button->interactable = interactable;
}
// An unset page counts as not showing, so the handlers skip its branch.
bool showing(const Ref<SceneObject>& page) { return page && page->activeInHierarchy(); }
}  // namespace

void Page_Turner::start() {
  show(pageOne, true);
  show(pageTwo, false);
  show(pageThree, false);
  allow(PrevButton, false);
  allow(NextButton, true);
}

// Each handler tests the page nearer its own end first, so one click moves one page at most.
void Page_Turner::nextButtonClick() {
  if (showing(pageTwo)) {
    show(pageTwo, false);
    show(pageThree, true);
    allow(NextButton, false);
    allow(PrevButton, true);
  }
  // Were this test first, a click on page one would show page two, and the page two test would
  // then carry on to page three.
  if (showing(pageOne)) {
    allow(NextButton, true);
    allow(PrevButton, true);
    show(pageOne, false);
    show(pageTwo, true);
  }
}

void Page_Turner::prevButtonClick() {
  if (showing(pageTwo)) {
    show(pageTwo, false);
    show(pageOne, true);
    allow(PrevButton, false);
    allow(NextButton, true);
  }
  // The mirror case: tested first, page three would turn to page two and then to page one in a
  // single click.
  if (showing(pageThree)) {
    show(pageThree, false);
    show(pageTwo, true);
    allow(NextButton, true);
    allow(PrevButton, true);
  }
}

TRAINER_REGISTER(Page_Turner) {
  t.field("pageOne", &Page_Turner::pageOne);
  t.field("pageTwo", &Page_Turner::pageTwo);
  t.field("pageThree", &Page_Turner::pageThree);
  t.field("NextButton", &Page_Turner::NextButton);
  t.field("PrevButton", &Page_Turner::PrevButton);
  t.method("nextButtonClick", &Page_Turner::nextButtonClick);
  t.method("prevButtonClick", &Page_Turner::prevButtonClick);
}

}  // namespace trainer
