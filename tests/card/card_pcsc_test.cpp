// The card cases natively: the library on this process's pcsclite, a
// private pcscd and virtual cards served by this process's own threads.
#include <deque>
#include <memory>

#include "card_stack.h"
#include "pcscd.h"
#include "virtual_card.h"

using TestCard = ScriptedCard;

class CardStack : public ::testing::Test, protected CardExports {
 protected:
  void SetUp() override { pcsc_client_socket(); }
  void TearDown() override {
    cards_.clear();
    daemon_.stop();
  }

  void start(std::vector<VpcdDriver> drivers = {{"Virtual PCD", 35963}}) {
    std::string error;
    ASSERT_TRUE(daemon_.start(drivers, &error)) << error;
  }
  void stop_daemon() { daemon_.stop(); }
  TestCard &new_card(const CardBytes &atr, std::vector<CardBytes> answers = {}) {
    cards_.push_back(std::make_unique<ScriptedCard>(atr));
    cards_.back()->answer(std::move(answers));
    return *cards_.back();
  }
  void insert(TestCard &card, unsigned port = 35963, const std::string &reader = reader0) {
    ASSERT_TRUE(card.card.insert(daemon_.netns(), port));
    ASSERT_TRUE(pcsc_wait_for_card(reader, true, 5000)) << "no card seen in " << reader;
  }
  void remove(TestCard &card, const std::string &reader = reader0) {
    card.card.remove();
    ASSERT_TRUE(pcsc_wait_for_card(reader, false, 5000)) << "the card stays in " << reader;
  }
  void answer(TestCard &card, std::vector<CardBytes> answers) { card.answer(std::move(answers)); }
  std::vector<CardBytes> received(TestCard &card) { return card.card.received(); }
  void leave_after(TestCard &card, std::size_t n, int ms) { card.card.leave_after(n, ms); }
  CliRun run_hbcli(const std::string &args) { return run_hbcli_at(HB_HBCLI, args); }

 private:
  Pcscd daemon_;
  std::deque<std::unique_ptr<ScriptedCard>> cards_;
};

#include "card_cases.h"
