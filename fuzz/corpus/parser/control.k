%{
block
%}
function [a, b] = f(x, varargin)
if x > 0 && ~isempty(varargin), a = x'; else a = -x.'; end
switch x
 case {1, 2}
  b = @(v) v(end:-1:1) + 3i;
 otherwise
  try, b = [x -1 +2 - 3]; catch err, b = err.message; end
end
end
