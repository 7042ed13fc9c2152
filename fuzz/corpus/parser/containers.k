c = cell(2, 3);
c{1,2} = 'it''s';
s = struct('a', {});
s(2).b = ['a', newline, 'b', char(9), ''];
t = "say ""hi""";
t = convertCharsToStrings(t);
saveVarsKvd = load('name.kvd');
clear saveVarsKvd;
