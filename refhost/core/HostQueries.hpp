// Answers of the host interface that this host gives one way only, and that another host may give
// otherwise: this host has no Java, so it never holds a Java array. A test stands in for a host
// that does by giving the query an answer of its own.
#pragma once

struct vxArray;

namespace kalvex {

// What ojIsJavaArray answers; null (the default) answers false for every array.
using JavaArrayQuery = bool (*)(const vxArray*);
void setJavaArrayQuery(JavaArrayQuery query);

}  // namespace kalvex
