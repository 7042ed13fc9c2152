% A short tour: build a few values, write them to a script with
% kalvex.io.saveVariablesToScript, show the script, run it and compare.
%
%   kalvex examples/tour.k

numbers  = [1 -2.5 3e10; NaN Inf -0];
big      = int64([-9223372036854775808 9223372036854775807]);
greeting = ['Hello,', newline, 'it''s kalvex'];
mixed    = {1, 'two', {3, [4 5]}};
record.name   = 'tour';
record.values = 1:4;
record(2).name = "second";
square   = @(x) x.^2;   % a function handle cannot be written as code: it goes to the data file
point    = TourPoint;   % an object of a Serializable class (examples/TourPoint.k) is written as code
point.x = 3;
point.y = 4;
point.label = 'corner';

target = fullfile(tempdir, 'kalvex_tour.k');
try
    [inCode, inKvd] = kalvex.io.saveVariablesToScript(target, ...
        {'numbers', 'big', 'greeting', 'mixed', 'record', 'square', 'point'});
catch err
    fprintf('saveVariablesToScript is not available here: %s\n', err.message);
    return
end

fprintf('--- %s ---\n', target);
type(target)

% Keep the originals, clear them, and let the script recreate them.
originals = {numbers, big, greeting, mixed, record, func2str(square), point};
clear numbers big greeting mixed record square point
run(target)
recreated = {numbers, big, greeting, mixed, record, func2str(square), point};
fprintf('written as code: %s\n', strjoin(inCode', ', '));
fprintf('saved to the data file: %s\n', strjoin(inKvd', ', '));
fprintf('identical after the run: %d\n', isequaln(originals, recreated));
delete(target);
[folder, name] = fileparts(target);
delete(fullfile(folder, [name '.kvd']));
