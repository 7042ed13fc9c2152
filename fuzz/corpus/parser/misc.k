format long
for k = 1:3
  while k < 2, k = k + 1; continue; end
end
q = {@sin, @(x) x.^2, [1 -2], a.b(2).c{3}};
[~, m] = max([3 1 2])
