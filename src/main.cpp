// segments: asks for closed segments on the real line and says whether their
// union is one unbroken segment.
#include "analysis.h"
#include "console.h"
#include "dialogue.h"
#include "pool.h"
#include "segments.h"

namespace {

void reportResult()
{
    writeLine(unionIsSegment ? "The join of the segments IS a segment" : "The join of the segments IS NOT a segment");
}

}  // namespace

int main()
{
    seedRandom();
    readSegments();
    sortSegments(segmentTable, 0, segmentCount - 1);
    unionIsSegment = checkUnion(segmentTable, segmentCount);
    stopPool();  // the helpers that served the dialogue, the sort and the sweep
    reportResult();
    releaseSegments();
    closeConsole();
    return 0;
}
