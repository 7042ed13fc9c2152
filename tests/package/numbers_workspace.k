% Numbers of every kind the number formatter writes: mixed magnitudes, blocks of more than two
% thousand texts, singles, complex parts, the special values, N-D arrays, numbers inside cells,
% structs and sparse arrays.
rng(20261231);
scaled = randn(40, 60) .* 10 .^ randi([-30 30], 40, 60);
long = rand(1, 5000);
tall = randn(3000, 2);
singles = single(randn(70, 40));
z = complex(randn(6, 5), randn(6, 5));
zs = single(complex(rand(4, 3), -rand(4, 3)));
mixed = [1 2.5 NaN; -Inf 0.1 -0; 1e-300 5e-324 1.7976931348623157e308];
nd = randn(3, 4, 2);
c = {pi, single(exp(1)), [0.1 0.2 0.3]};
st.a = randn(2, 3);
st.b = single(1/3);
sp = sparse([1 3 4], [2 4 5], [0.5 -1e-300 1/7], 4, 5);
