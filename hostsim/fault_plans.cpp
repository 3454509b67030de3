/*
 * Decides which object requests are refused. Each request is counted, then advances both the plan
 * for its own kind and the plan for Any, and either can refuse it. A new plan replaces the old one
 * and restarts its count.
 */
#include "hostsim/fault_plans.h"

namespace hostsim {

void FaultPlans::FailNext(Request request, int count, int after) {
    Plan plan;
    plan.skip = after;
    plan.failCount = count;
    plans_[request] = plan;
}

void FaultPlans::FailEvery(Request request, int n) {
    Plan plan;
    plan.every = n;
    plans_[request] = plan;
}

int FaultPlans::RequestCount(Request request) const {
    if (request == Request::Any) {
        int total = 0;
        for (const auto& entry : counts_) total += entry.second;
        return total;
    }
    auto found = counts_.find(request);
    return found == counts_.end() ? 0 : found->second;
}

bool FaultPlans::ShouldFail(Request request) {
    counts_[request]++;
    bool fail = false;
    for (Request plannedFor : {request, Request::Any}) {
        auto found = plans_.find(plannedFor);
        if (found == plans_.end()) continue;
        Plan& plan = found->second;
        plan.seen++;
        // With skip 2 and failCount 1 only the third request fails; with every 3, the third, sixth
        // and so on.
        if (plan.every > 0) {
            if (plan.seen % plan.every == 0) fail = true;
        } else if (plan.seen > plan.skip && plan.seen <= plan.skip + plan.failCount) {
            fail = true;
        }
    }
    if (fail) failed_++;
    return fail;
}

}  // namespace hostsim
