// Plans for refusing the plug-ins' object requests, so that tests reach
// the paths a host that runs out of memory takes them down.
#pragma once

#include <map>

namespace hostsim {

// The four object requests that fault injection can fail.
enum class Request { BuildString, NewInstance, NewMemoryBlock, PtrToMemoryBlock, Any };

class FaultPlans {
public:
    // Fail `count` requests of that kind after letting `after` succeed.
    void FailNext(Request request, int count, int after);
    // Fail every n-th request of that kind (n >= 1), counting from now.
    void FailEvery(Request request, int n);
    void Clear() { plans_.clear(); }

    // Counts a request of that kind; true when the plans refuse it.
    bool ShouldFail(Request request);
    // Requests of that kind answered (or failed) so far.
    int RequestCount(Request request) const;
    int FailedCount() const { return failed_; }

private:
    struct Plan {
        int skip = 0;
        int failCount = 0;
        int every = 0;
        int seen = 0;
    };

    std::map<Request, Plan> plans_;
    std::map<Request, int> counts_;
    int failed_ = 0;
};

}  // namespace hostsim
