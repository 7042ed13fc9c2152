% notes

a = [1 2 ... first part
  3];
%{
b = 2;
%}
s = 'it''s 50% ... done'; s(2) = 'x';
t = "x % y ...";
x = 1; y = 2;
w = 0;
while w < 3
  w = w + 1;
end
for k = 1:3
  z(k) = k;
end
if w > 1, q = 1; else, q = 2; end
[m, n] = deal(1, 2);
clear x
kalvex.io.fn(1);
function r = f(v)
  r = v;
end
