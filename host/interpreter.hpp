// The host interpreter as the library reaches it.
#pragma once

#include <string>

struct vxArray;
struct vxWorkspace;  // opaque workspace handle

// Runs a host-language function or class method by name. Outputs become the caller's.
// Failure is raised as a host error (HostUserError, or HostInternalError).
void inCallFcn(int nargout, vxArray** outputs, int nargin, const vxArray* const* inputs, const char* name);

// Evaluates an expression in a workspace; status 0 on success. The result is owned by the caller.
int inEvalExpInDesiredWS(const std::string& text, vxWorkspace* ws, int nargout, vxArray** result, bool flag);
vxWorkspace* inGetCallersWorkSpace();
vxWorkspace* inGetCurrentWorkSpacePointer();
