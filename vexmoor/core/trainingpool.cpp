#include "vexmoor/core/trainingpool.hpp"

#include "common/stop.hpp"
#include "common/textout.hpp"

namespace vx::core {

namespace {

// A pool that ends after `latest` cannot have been phenotyped before the candidates are chosen.
TrainingPoolFault too_late(std::int64_t code, std::int64_t latest) {
  std::string line;
  fmt::put_a(line, " ERROR: The last training generation must be prior or equal to ", 63);
  fmt::put_i(line, latest, 4);
  return {code, line + "\n Check parameter FirstAndLastTrainingGenForRandPhenotypingStrat\n"};
}

}  // namespace

std::optional<TrainingPoolFault> late_pool_fault(const Settings& g, std::int64_t currentgen) {
  if (g.recombselonoff && g.lasttraingenrp > currentgen - 2) return too_late(110005, currentgen - 2);
  if (g.lasttraingenrp > currentgen - 1) return too_late(110006, currentgen - 1);
  return std::nullopt;
}

std::optional<TrainingPoolFault> training_pool_fault(const Settings& g, std::int64_t poolsize, std::int64_t currentgen) {
  if (g.ntrainindiv > poolsize)
    return TrainingPoolFault{
        110004, ld_line("ERROR: There is not enough individuals in the pedigree to constitute the training dataset")};
  return late_pool_fault(g, currentgen);
}

void stop_on(const TrainingPoolFault& fault, std::string_view more) {
  throw Stop(StopKind::Code, fault.code, fault.text + (more.empty() ? std::string() : ld_line(more)));
}

}  // namespace vx::core
