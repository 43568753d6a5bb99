-- Who may touch what. Row ownership lives here, in the database, not in any client.
-- anon sees only the categories; a signed-in user reads and writes their own rows and
-- may read (never write) public topics with their steps.

alter table public.categories enable row level security;
alter table public.users enable row level security;
alter table public.topics enable row level security;
alter table public.roadmap_items enable row level security;
alter table public.daily_schedules enable row level security;
alter table public.reminder_settings enable row level security;
alter table public.progress enable row level security;
alter table public.comprehension_tasks enable row level security;
alter table public.sync_history enable row level security;
alter table public.dismissed_tips enable row level security;

-- Hosted projects grant everything to every API role by default; start from nothing so
-- that anon requests are refused (42501) instead of silently answered with nothing.
revoke all on public.categories, public.users, public.topics, public.roadmap_items,
    public.daily_schedules, public.reminder_settings, public.progress,
    public.comprehension_tasks, public.sync_history, public.dismissed_tips
    from anon, authenticated, public;

grant select on public.categories to anon, authenticated;
grant all on public.categories to service_role;

grant select, insert, update, delete on public.users, public.roadmap_items,
    public.daily_schedules, public.reminder_settings, public.progress,
    public.comprehension_tasks, public.sync_history, public.dismissed_tips
    to authenticated, service_role;

-- is_public is for the service role alone: users get column grants without it.
grant select, delete on public.topics to authenticated;
grant insert (user_id, name, description, color, category, created_at, updated_at)
    on public.topics to authenticated;
grant update (user_id, name, description, color, category, created_at, updated_at)
    on public.topics to authenticated;
grant select, insert, update, delete on public.topics to service_role;

grant usage on all sequences in schema public to authenticated, service_role;
revoke execute on function public.set_row_timestamps() from public, anon, authenticated;

create policy categories_read on public.categories
    for select to anon, authenticated using (true);

create policy users_select on public.users
    for select to authenticated using (id = (select auth.uid()));
create policy users_insert on public.users
    for insert to authenticated with check (id = (select auth.uid()));
create policy users_update on public.users
    for update to authenticated
    using (id = (select auth.uid())) with check (id = (select auth.uid()));
create policy users_delete on public.users
    for delete to authenticated using (id = (select auth.uid()));

create policy topics_select on public.topics
    for select to authenticated using (user_id = (select auth.uid()) or is_public);
create policy topics_insert on public.topics
    for insert to authenticated with check (user_id = (select auth.uid()));
create policy topics_update on public.topics
    for update to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy topics_delete on public.topics
    for delete to authenticated using (user_id = (select auth.uid()));

-- Steps belong to whoever owns their topic.
create policy roadmap_items_select on public.roadmap_items
    for select to authenticated using (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id
          and (t.user_id = (select auth.uid()) or t.is_public)));
create policy roadmap_items_insert on public.roadmap_items
    for insert to authenticated with check (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id and t.user_id = (select auth.uid())));
create policy roadmap_items_update on public.roadmap_items
    for update to authenticated
    using (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id and t.user_id = (select auth.uid())))
    with check (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id and t.user_id = (select auth.uid())));
create policy roadmap_items_delete on public.roadmap_items
    for delete to authenticated using (exists (
        select 1 from public.topics t
        where t.id = roadmap_items.topic_id and t.user_id = (select auth.uid())));

create policy daily_schedules_select on public.daily_schedules
    for select to authenticated using (exists (
        select 1 from public.topics t
        where t.id = daily_schedules.topic_id and t.user_id = (select auth.uid())));
create policy daily_schedules_insert on public.daily_schedules
    for insert to authenticated with check (exists (
        select 1 from public.topics t
        where t.id = daily_schedules.topic_id and t.user_id = (select auth.uid())));
create policy daily_schedules_update on public.daily_schedules
    for update to authenticated
    using (exists (
        select 1 from public.topics t
        where t.id = daily_schedules.topic_id and t.user_id = (select auth.uid())))
    with check (exists (
        select 1 from public.topics t
        where t.id = daily_schedules.topic_id and t.user_id = (select auth.uid())));
create policy daily_schedules_delete on public.daily_schedules
    for delete to authenticated using (exists (
        select 1 from public.topics t
        where t.id = daily_schedules.topic_id and t.user_id = (select auth.uid())));

create policy reminder_settings_select on public.reminder_settings
    for select to authenticated using (user_id = (select auth.uid()));
create policy reminder_settings_insert on public.reminder_settings
    for insert to authenticated with check (user_id = (select auth.uid()));
create policy reminder_settings_update on public.reminder_settings
    for update to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy reminder_settings_delete on public.reminder_settings
    for delete to authenticated using (user_id = (select auth.uid()));

-- Progress and tasks belong to whoever owns the step's topic.
create policy progress_select on public.progress
    for select to authenticated using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = progress.item_id and t.user_id = (select auth.uid())));
create policy progress_insert on public.progress
    for insert to authenticated with check (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = progress.item_id and t.user_id = (select auth.uid())));
create policy progress_update on public.progress
    for update to authenticated
    using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = progress.item_id and t.user_id = (select auth.uid())))
    with check (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = progress.item_id and t.user_id = (select auth.uid())));
create policy progress_delete on public.progress
    for delete to authenticated using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = progress.item_id and t.user_id = (select auth.uid())));

-- Tasks stay private even under a public topic: the app's change check counts every task
-- it can read as the user's own.
create policy comprehension_tasks_select on public.comprehension_tasks
    for select to authenticated using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = comprehension_tasks.item_id and t.user_id = (select auth.uid())));
create policy comprehension_tasks_insert on public.comprehension_tasks
    for insert to authenticated with check (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = comprehension_tasks.item_id and t.user_id = (select auth.uid())));
create policy comprehension_tasks_update on public.comprehension_tasks
    for update to authenticated
    using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = comprehension_tasks.item_id and t.user_id = (select auth.uid())))
    with check (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = comprehension_tasks.item_id and t.user_id = (select auth.uid())));
create policy comprehension_tasks_delete on public.comprehension_tasks
    for delete to authenticated using (exists (
        select 1 from public.roadmap_items i join public.topics t on t.id = i.topic_id
        where i.id = comprehension_tasks.item_id and t.user_id = (select auth.uid())));

create policy sync_history_select on public.sync_history
    for select to authenticated using (user_id = (select auth.uid()));
create policy sync_history_insert on public.sync_history
    for insert to authenticated with check (user_id = (select auth.uid()));
create policy sync_history_update on public.sync_history
    for update to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy sync_history_delete on public.sync_history
    for delete to authenticated using (user_id = (select auth.uid()));

create policy dismissed_tips_select on public.dismissed_tips
    for select to authenticated using (user_id = (select auth.uid()));
create policy dismissed_tips_insert on public.dismissed_tips
    for insert to authenticated with check (user_id = (select auth.uid()));
create policy dismissed_tips_update on public.dismissed_tips
    for update to authenticated
    using (user_id = (select auth.uid())) with check (user_id = (select auth.uid()));
create policy dismissed_tips_delete on public.dismissed_tips
    for delete to authenticated using (user_id = (select auth.uid()));
